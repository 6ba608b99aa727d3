#!/usr/bin/env python3
"""The floors of the sources and the check that holds the includes to them.

The order is the one line of the README's Layout section that begins with
"The floors, from the bottom up:", the folders named in backticks from the
bottom up. A file of a floor may include headers of its own floor, of the
floors below it and of build/; nothing else. Every folder of the tree that
holds C++ sources is a floor, but build/ and tests/.

Run as a script (make check does): prints each floor with the floors its
files include, and exits with status 1, naming each offending include, when
a file includes a header from a floor above its own or from a folder that is
no floor, or when a folder of sources is missing from the order.

Usage: tests/floors.py [ROOT]
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

_ORDER_LINE = "The floors, from the bottom up:"
_INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]+)"')
_SOURCE = (".cpp", ".h", ".def")
ANYWHERE = ("build",)      # folders every floor may include
NOT_FLOORS = ("build", "tests", "out")


def floors(root=ROOT):
    """The floors, from the bottom up, as the README declares them."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        in_layout = False
        for line in f:
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
            elif in_layout and line.startswith(_ORDER_LINE):
                return re.findall(r"`([^`/]+)`", line)
    sys.exit("floors: README.md's Layout section has no line beginning with %r" % _ORDER_LINE)


def _source_folders(root):
    """Top folders of the tree that hold C++ sources."""
    out = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith(".") or name.startswith("out") or not os.path.isdir(path):
            continue
        if any(f.endswith(_SOURCE) for _, _, files in os.walk(path) for f in files):
            out.append(name)
    return out


def check(root=ROOT):
    """(order, reach, faults): the floors; for each floor the set of folders
    its files include; and a line for each include that breaks the order."""
    order = floors(root)
    faults = []
    for folder in _source_folders(root):
        if folder not in order and folder not in NOT_FLOORS:
            faults.append("%s/: sources in a folder that is no floor" % folder)
    reach = {floor: set() for floor in order}
    for level, floor in enumerate(order):
        top = os.path.join(root, floor)
        if not os.path.isdir(top):
            faults.append("%s/: a floor without a folder" % floor)
            continue
        for dirpath, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if not name.endswith(_SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = _INCLUDE.match(line)
                        if not m:
                            continue
                        header, to = m.group(1), m.group(2)
                        reach[floor].add(to)
                        if to in ANYWHERE or (to in order and order.index(to) <= level):
                            continue
                        why = "a floor above" if to in order else "no floor"
                        faults.append('%s:%d: includes "%s", %s' % (rel, number, header, why))
    return order, reach, faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    order, reach, faults = check(root)
    print("floors, from the bottom up: " + " <- ".join(order))
    for floor in order:
        below = [f for f in ANYWHERE + tuple(order) if f in reach[floor]]
        print("  %-5s includes %s" % (floor, ", ".join(below) or "nothing"))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the order of the floors" % len(faults))
        sys.exit(1)


if __name__ == "__main__":
    main()
