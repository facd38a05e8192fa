#!/usr/bin/env python3
"""Writes the list of the real tree's text files: the regular files under
/usr/include and /usr/share (no links followed) whose first 8 KB hold no NUL
byte, one path a line, sorted; prints how many and their bytes.

    bench/real_tree.py OUT.list [ROOT]...
"""
import os
import sys


def text_files(roots):
    for root in roots:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                if "\n" in path or "\r" in path or not os.path.isfile(path) or os.path.islink(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        head = f.read(8192)
                except OSError:
                    continue
                if b"\0" not in head:
                    yield path, os.path.getsize(path)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    roots = sys.argv[2:] or ["/usr/include", "/usr/share"]
    files = list(text_files(roots))
    with open(sys.argv[1], "w", encoding="utf-8", errors="surrogateescape") as out:
        for path, _ in files:
            out.write(path + "\n")
    print(f"{len(files)} files, {sum(s for _, s in files)} bytes")


main()
