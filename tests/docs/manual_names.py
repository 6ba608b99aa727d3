#!/usr/bin/env python3
"""Checks that the manual page names what the programs offer.

  manual_names.py SOURCE_DIR BINARY

BINARY is vesker-full. The page docs/vesker.1 must name, in its PROGRAMS
section, every procedure the full prelude (top/prelude.cpp) defines; in its
ENVIRONMENT section, every environment variable the sources read with
getenv (a literal name, or a constant defined in the same file); and in its
OPTIONS section, every option the usage text of --help lists. Prints what is
missing and exits 1 if anything is.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import floors  # noqa: E402


def section(page, name):
    m = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(name), page, re.M | re.S)
    return m.group(1) if m else ""


def plain(troff):
    """The words of a troff text, its escapes of the minus sign undone."""
    return troff.replace("\\-", "-").replace("\\&", "")


def prelude_names(source):
    with open(os.path.join(source, "top", "prelude.cpp")) as fh:
        text = fh.read()
    full = text.split("cl_full_prelude[]", 1)[1]
    return sorted(set(re.findall(r"\(define \(([^ )]+)", full)))


def environment_names(source):
    names = set()
    for folder in floors.floors(source):
        for f in os.listdir(os.path.join(source, folder)):
            if not f.endswith(".cpp"):
                continue
            with open(os.path.join(source, folder, f)) as fh:
                text = fh.read()
            for arg in re.findall(r"\bgetenv\(([^()]*)\)", text):
                arg = arg.strip()
                if arg.startswith('"'):
                    names.add(arg.strip('"'))
                    continue
                m = re.search(r"\b%s(?:\[\])?\s*=\s*\"([A-Z_]+)\"" % re.escape(arg), text)
                if m:
                    names.add(m.group(1))
    return sorted(names)


def help_options(binary):
    usage = subprocess.run([binary, "--help"], capture_output=True, timeout=10).stdout.decode()
    options = set()
    for line in usage.split("\n"):
        m = re.match(r"  (-[^ ,]+(?:, -[^ ,]+)?)", line)
        if m:
            for o in m.group(1).split(", "):
                options.add(o.split("=")[0] + ("=" if "=" in o else ""))
    return sorted(options)


def main():
    source, binary = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "docs", "vesker.1")) as fh:
        page = fh.read()
    missing = []
    programs = plain(section(page, "PROGRAMS"))
    for name in prelude_names(source):
        if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(name), programs):
            missing.append("prelude procedure %s (PROGRAMS)" % name)
    environment = plain(section(page, "ENVIRONMENT"))
    for name in environment_names(source):
        if not re.search(r"^\.B %s$" % re.escape(name), environment, re.M):
            missing.append("environment variable %s (ENVIRONMENT)" % name)
    options = plain(section(page, "OPTIONS"))
    for option in help_options(binary):
        if option not in options:
            missing.append("option %s (OPTIONS)" % option)
    for m in missing:
        print("the manual page does not name the " + m)
    print("manual page: %d names missing" % len(missing))
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
