#!/usr/bin/env python3
"""Writes an assembly source of N lines for timing dravik-cli asm.

    bench/asm_lines.py N FILE

Blocks of ten lines, each with a label, an instruction of each common
operand kind, jumps and calls to labels before and after it, a comment, a
blank line and data; an org starts each 64 KiB segment before it fills.
A tenth of the lines are labels, so a program of N lines has N/10 of them.
"""
import sys

LINES_PER_SEGMENT = 25000  # of 24 bytes a block: 60,000 bytes a segment


def block(b):
    return [
        "l%d:    ld $2,&H%02X          ; block %d" % (b, b & 0xFF, b),
        "        ldw $8,&H%04X" % (b * 7 & 0xFFFF),
        "        adb $8,$2",
        "",
        "        jp l%d" % (b + 1),
        "        ; a comment line",
        "        pre ix,l%d" % max(0, b - 3),
        "        db 1,2,&HFF",
        "        nop",
        "        cal l%d" % (b // 2),
    ]


def source(n):
    out = ["; %d lines written by bench/asm_lines.py" % n, "        bytewide", "        org &H00000"]
    b = 0
    while len(out) < n - 1:
        crosses = len(out) // LINES_PER_SEGMENT != (len(out) + 10) // LINES_PER_SEGMENT
        if crosses and len(out) + 10 < n - 1:
            out.append("        org &H%05X" % ((len(out) + 10) // LINES_PER_SEGMENT * 0x10000))
        out += block(b)
        b += 1
    out = out[: n - 1]
    # The last jump's target ends the program.
    out.append("l%d:    rtn" % b)
    return out


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit() or not 20 <= int(sys.argv[1]) <= 100000:
        sys.exit("usage: bench/asm_lines.py N FILE   (N from 20 to 100000)")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(source(int(sys.argv[1]))) + "\n")


main()
