#!/usr/bin/env python3
"""Tests of the documentation's example runner: that it finds the examples,
and that it fails on a stale one, naming its line.

Usage: run_examples_test.py --cli PATH --build DIR --root DIR
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_examples  # noqa: E402

ARGS = {}

DOCUMENT = """# A document

<!-- not-run -->
```sh
false
```

```sh
dravik-cli run --seconds 1 --lcd-chars > screen.txt
```

```console
$ cat note.txt
made by the example
$ cat note.txt
made by the example
$ cat screen.txt
Dravik demo 1.0
…
$ dravik-cli run --seconds 2 --type 'DIR\\n' --lcd-chars
…
HELLO.TXT     36
>
$ dravik-cli state diff none.dstate none.dstate     # exits 2
…
```
"""


def check(text):
    """The failures the runner reports for a document of this text."""
    with tempfile.TemporaryDirectory() as scratch:
        doc = os.path.join(scratch, "doc.md")
        with open(doc, "w", encoding="utf-8") as file:
            file.write(text)
        args = run_examples.argparse.Namespace(**ARGS)
        bin_dir = os.path.dirname(os.path.abspath(ARGS["cli"]))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        failures, ran = run_examples.check_document(doc, "doc.md", args, scratch, env)
        return failures, ran


class ParsingTest(unittest.TestCase):
    def test_blocks_and_markers(self):
        blocks, faults = run_examples.parse_blocks(DOCUMENT)
        self.assertEqual([(b.kind, b.run) for b in blocks], [("sh", False), ("sh", True), ("console", True)])
        self.assertEqual(blocks[1].line, 9)
        self.assertEqual(faults, [])

    def test_examples_that_escape_the_fences_are_faults(self):
        cases = [
            ("```\ndravik-cli run --seconds 1\n```\n", 1, "info string"),
            ("Text:\n\n    dravik-cli run --seconds 1\n", 3, "outside an sh or console block"),
            ("Text:\n\n    $ ls\n", 3, "outside an sh or console block"),
            ("```sh\ntrue\n``` and then text\n", 3, "closing fence"),
        ]
        for text, line, message in cases:
            with self.subTest(text=text):
                _, faults = run_examples.parse_blocks(text)
                self.assertEqual(len(faults), 1)
                self.assertEqual(faults[0][0], line)
                self.assertIn(message, faults[0][1])

    def test_session_commands_outputs_and_statuses(self):
        blocks, _ = run_examples.parse_blocks(DOCUMENT)
        commands = run_examples.parse_session(blocks[2])
        self.assertEqual([c.line for c in commands], [13, 15, 17, 20, 24])
        self.assertEqual(commands[2].expected, ["Dravik demo 1.0", "…"])
        self.assertEqual([c.status for c in commands], [0, 0, 0, 0, 2])

    def test_output_matching(self):
        cases = [
            (["a", "b"], "a  \nb\n\n", True),
            (["a", "b"], "a\nc\n", False),
            (["a", "b"], "a\n", False),
            (["x: … s"], "x: 0.25 s\n", True),
            (["x: … s"], "x: 0.25 ms\n", False),
            (["…", "end"], "1\n2\nend\n", True),
            (["…", "end"], "end\n", True),
            (["…", "end"], "end\nmore\n", False),
            ([], "", True),
            ([], "something\n", False),
        ]
        for expected, actual, matches in cases:
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(run_examples.output_matches(expected, actual), matches)

    def test_heading_anchors(self):
        self.assertEqual(run_examples.heading_anchor(" dravik.ini\n"), "dravikini")
        self.assertEqual(run_examples.heading_anchor("The `debug` window"), "the-debug-window")


class RunningTest(unittest.TestCase):
    def test_a_true_document_passes(self):
        failures, ran = check(DOCUMENT)
        self.assertEqual(failures, [])
        self.assertEqual(ran, 2)

    def test_stale_output_fails_at_its_command(self):
        failures, _ = check(DOCUMENT.replace("HELLO.TXT     36", "HELLO.TXT     35"))
        self.assertEqual(len(failures), 1)
        self.assertTrue(failures[0].startswith("doc.md:20:"), failures[0])

    def test_a_wrong_status_fails(self):
        failures, _ = check(DOCUMENT.replace("# exits 2", "# exits 1"))
        self.assertEqual(len(failures), 1)
        self.assertIn("exited with 2, not 1", failures[0])

    def test_a_failing_command_fails_at_its_line(self):
        failures, _ = check(DOCUMENT.replace("--lcd-chars > screen.txt", "--bogus > screen.txt"))
        self.assertTrue(failures)
        self.assertTrue(failures[0].startswith("doc.md:9:"), failures[0])

    def test_a_broken_link_fails(self):
        failures, _ = check("See [there](nowhere.md) and [here](#a-document).\n\n# A document\n")
        self.assertEqual(len(failures), 1)
        self.assertIn("missing file: nowhere.md", failures[0])


if __name__ == "__main__":
    rest = []
    argv = iter(sys.argv[1:])
    for arg in argv:
        if arg in ("--cli", "--build", "--root"):
            ARGS[arg[2:]] = next(argv)
        else:
            rest.append(arg)
    unittest.main(argv=[sys.argv[0]] + rest)
