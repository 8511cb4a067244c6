#!/usr/bin/env python3
"""Runs the shell examples of the documentation against the demo machine.

Blocks fenced as `sh` are lists of commands that must succeed; blocks
fenced as `console` are sessions whose `$ ` lines are commands and whose
other lines are the expected output. `<!-- not-run -->` on the line before
a fence keeps a block from running. docs/design.md ("Examples in the
documentation") describes the conventions for the writers of documents.

Each document's examples run in order in a fresh copy of the demo machine
directory, with the built dravik-cli first on PATH. The relative links
between the documents are checked too.

Usage: run_examples.py --cli PATH --build DIR --root DIR [DOCUMENT...]
Without documents: README.md and docs/*.md under the root.
"""
import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile

NOT_RUN = "<!-- not-run -->"
RUN_KINDS = ("sh", "console")
WILDCARD = "…"
COMMAND_TIMEOUT = 60  # seconds; a documented command takes well under one
EXITS = re.compile(r"#\s*exits\s+(\d+)\s*$")
CAT = re.compile(r"^cat\s+([\w.\-/]+)$")
# A line that looks like a shell example: it must be in an sh or console block.
LOOKS_LIKE_COMMAND = re.compile(r"^(\$ |dravik-cli\b)")


@dataclasses.dataclass
class Block:
    kind: str          # the fence's info string
    line: int          # 1-based line of the first line inside the fence
    lines: list
    run: bool


@dataclasses.dataclass
class Command:
    text: str
    line: int
    expected: list
    status: int


def parse_blocks(text):
    """The fenced blocks of a document, and the faults of its untyped examples."""
    blocks, faults = [], []
    lines = text.split("\n")
    i = 0
    previous = ""  # the last non-blank line before the current one
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            kind = line[3:].strip()
            end = i + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            if not kind:
                faults.append((i + 1, "a fence needs an info string (sh, console, text, ...)"))
            if end < len(lines) and lines[end].strip() != "```":
                # Markdown does not end the block there: the text after it would show as code.
                faults.append((end + 1, "a closing fence takes nothing after it"))
            blocks.append(Block(kind, i + 2, lines[i + 1:end], previous.strip() != NOT_RUN))
            previous = ""
            i = end + 1
            continue
        if line.startswith("    ") and LOOKS_LIKE_COMMAND.match(line[4:]):
            faults.append((i + 1, "a shell example outside an sh or console block"))
        if line.strip():
            previous = line
        i += 1
    return blocks, faults


def parse_session(block):
    """The commands of a console block with the output each is to print."""
    commands = []
    for offset, line in enumerate(block.lines):
        if line.startswith("$ "):
            text = line[2:]
            exits = EXITS.search(text)
            commands.append(Command(text, block.line + offset, [], int(exits.group(1)) if exits else 0))
        elif commands:
            commands[-1].expected.append(line)
        elif line.strip():
            raise ValueError(f"line {block.line + offset}: output before the first command")
    return commands


def output_pattern(expected):
    """A regular expression for the expected lines: `…` is any text in a line,
    a line of only `…` any number of lines."""
    parts = []
    for line in expected:
        if line.strip() == WILDCARD:
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append(".*".join(re.escape(piece) for piece in line.rstrip().split(WILDCARD)) + r"\n")
    return re.compile("".join(parts))


def normalised(text):
    """Lines without trailing blanks, trailing empty lines dropped, each ended by a newline."""
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return "".join(line + "\n" for line in lines)


def output_matches(expected, actual):
    trimmed = list(expected)
    while trimmed and not trimmed[-1].strip():
        trimmed.pop()
    return output_pattern(trimmed).fullmatch(normalised(actual)) is not None


class Runner:
    def __init__(self, machine, env):
        self.machine = machine
        self.env = env
        self.failures = []

    def fail(self, where, message):
        self.failures.append(f"{where}: {message}")

    def shell(self, script, cwd):
        return subprocess.run(["bash", "-c", script], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)

    def run_commands(self, doc, block):
        # One shell for the block, so that a cd lasts to its end; ERR names the line.
        script = "set -eo pipefail\ntrap 'echo \"example failed at script line $LINENO\" >&2' ERR\n"
        script += "\n".join(block.lines) + "\n"
        result = self.shell(script, self.machine)
        if result.returncode != 0:
            output = result.stdout.decode(errors="replace")
            found = re.search(r"script line (\d+)", output)
            line = block.line + int(found.group(1)) - 3 if found else block.line
            self.fail(f"{doc}:{line}", f"the command failed with status {result.returncode}:\n{output}")

    def run_session(self, doc, block):
        try:
            commands = parse_session(block)
        except ValueError as error:
            self.fail(doc, str(error))
            return
        for command in commands:
            cat = CAT.match(command.text.strip())
            if cat and not os.path.lexists(os.path.join(self.machine, cat.group(1))):
                with open(os.path.join(self.machine, cat.group(1)), "w", encoding="utf-8") as made:
                    made.write("".join(line + "\n" for line in command.expected))
                continue
            result = self.shell(command.text, self.machine)
            actual = result.stdout.decode(errors="replace")
            where = f"{doc}:{command.line}"
            if result.returncode != command.status:
                self.fail(where, f"`{command.text}` exited with {result.returncode}, not {command.status}:\n{actual}")
            elif not output_matches(command.expected, actual):
                self.fail(where, f"`{command.text}` printed\n{actual}instead of\n" + "\n".join(command.expected))

    def run_block(self, doc, block):
        try:
            if block.kind == "sh":
                self.run_commands(doc, block)
            else:
                self.run_session(doc, block)
        except subprocess.TimeoutExpired:
            self.fail(f"{doc}:{block.line}", f"the example ran longer than {COMMAND_TIMEOUT} s")


def heading_anchor(heading):
    """The anchor a heading gets, as the Markdown renderers make it."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors_of(path):
    names, inside = set(), False
    with open(path, encoding="utf-8") as document:
        for line in document:
            if line.startswith("```"):
                inside = not inside
            elif not inside and line.startswith("#"):
                names.add(heading_anchor(line.lstrip("#")))
    return names


def link_faults(path):
    """Relative links that lead to no file, or to no heading of the file."""
    faults = []
    with open(path, encoding="utf-8") as document:
        text = document.read()
    for number, line in enumerate(text.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            if not os.path.exists(linked):
                faults.append((number, f"link to a missing file: {target}"))
            elif anchor and linked.endswith(".md") and anchor not in anchors_of(linked):
                faults.append((number, f"link to a missing heading: {target}"))
    return faults


def demo_machine(build, root, into):
    """A copy of the demo machine with its built files copied, not linked."""
    links = os.path.join(into, "links")
    subprocess.run([os.path.join(root, "scripts", "machine-dir.sh"), "--demo", build, links], check=True)
    os.remove(os.path.join(links, "dravik")) if os.path.lexists(os.path.join(links, "dravik")) else None
    machine = os.path.join(into, "machine")
    shutil.copytree(links, machine, symlinks=False)
    return machine


def check_document(doc, name, args, scratch, env):
    with open(doc, encoding="utf-8") as document:
        blocks, faults = parse_blocks(document.read())
    failures = [f"{name}:{line}: {message}" for line, message in faults + link_faults(doc)]
    runnable = [block for block in blocks if block.run and block.kind in RUN_KINDS]
    if not runnable:
        return failures, 0
    work = tempfile.mkdtemp(dir=scratch)
    runner = Runner(demo_machine(args.build, args.root, work), env)
    for block in runnable:
        runner.run_block(name, block)
    return failures + runner.failures, len(runnable)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", required=True, help="the built dravik-cli")
    parser.add_argument("--build", required=True, help="the build directory")
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("documents", nargs="*")
    args = parser.parse_args()
    docs = args.documents or [os.path.join(args.root, "README.md")] + sorted(
        os.path.join(args.root, "docs", name) for name in os.listdir(os.path.join(args.root, "docs"))
        if name.endswith(".md"))
    with tempfile.TemporaryDirectory(prefix="dravik-docs-") as scratch:
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(args.cli), os.path.join(bin_dir, "dravik-cli"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   HOME=scratch, LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("XDG_CONFIG_HOME", None)
        failures, blocks = [], 0
        for doc in docs:
            name = os.path.relpath(doc, args.root)
            found, ran = check_document(doc, name, args, scratch, env)
            failures += found
            blocks += ran
    for failure in failures:
        print(f"FAIL {failure}\n")
    print(f"{len(docs)} documents, {blocks} examples run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
