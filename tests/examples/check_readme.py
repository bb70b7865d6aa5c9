#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""The README quotes the examples whole: every ```c block is the file that the paragraph
before it names (examples/NAME.c), byte for byte, and every examples/*.c is quoted.
usage: check_readme.py README.md EXAMPLES_DIR"""
import difflib
import pathlib
import re
import sys


def c_blocks(lines):
    """(names in the paragraph before the block, the block's text) for every ```c block."""
    i = 0
    while i < len(lines):
        if lines[i].rstrip() == "```c":
            j = i - 1
            while j >= 0 and not lines[j].strip():
                j -= 1
            paragraph = []
            while j >= 0 and lines[j].strip():
                paragraph.insert(0, lines[j])
                j -= 1
            names = re.findall(r"examples/([\w.-]+\.c)", "".join(paragraph))
            end = i + 1
            while end < len(lines) and lines[end].rstrip() != "```":
                end += 1
            if end == len(lines):
                sys.exit(f"README line {i + 1}: a ```c block that never ends")
            yield i + 1, sorted(set(names)), "".join(lines[i + 1:end])
            i = end
        i += 1


def main():
    readme, examples = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    faults = []
    quoted = set()
    for line, names, text in c_blocks(readme.read_text().splitlines(keepends=True)):
        if len(names) != 1:
            faults.append(f"README line {line}: the paragraph before a C block names "
                          f"{len(names)} example files, not one")
            continue
        path = examples / names[0]
        quoted.add(names[0])
        if not path.is_file():
            faults.append(f"README line {line}: quotes examples/{names[0]}, which does not exist")
            continue
        want = path.read_text()
        if text != want:
            diff = difflib.unified_diff(want.splitlines(True), text.splitlines(True),
                                        f"examples/{names[0]}", f"README.md:{line}")
            faults.append("".join(diff))
    for path in sorted(examples.glob("*.c")):
        if path.name not in quoted:
            faults.append(f"examples/{path.name} is not quoted in the README")
    if faults:
        sys.exit("\n".join(faults))
    print(f"README quotes {len(quoted)} examples exactly")


main()
