#!/usr/bin/env python3
"""Writes the fuzzing dictionary (tests/fuzz/dict) to standard output: every
builtin name from the registry (eval/builtins.def), every special form and
marker (core/special_forms.def), every prelude definition, and the reader's
punctuation.

    tests/fuzz/make_dict.py > tests/fuzz/dict
    tests/fuzz/make_dict.py --check tests/fuzz/dict   (status 1 when it differs)
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests"))
import registry  # noqa: E402


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def names():
    out = []
    out += [name for name, _, _ in registry.builtins("full")]
    out += [name for name, _ in registry.special_forms("full")]
    out += re.findall(r"\(define \(?([^\s()]+)", read("top/prelude.cpp"))
    return out


def lines():
    seen, out = set(), []
    tokens = ["(", ")", "'", "`", ",", ",@", ".", "#t", "#f", "#(", "\"", "\\\"", ";",
              "-", "0", "1", "-1", "1152921504606846975", "-1152921504606846976"]
    for t in tokens + names():
        if t in seen:
            continue
        seen.add(t)
        escaped = "".join(c if c.isprintable() and c not in '"\\' else "\\x%02x" % ord(c)
                          for c in t)
        out.append('"%s"\n' % escaped)
    return "".join(out)


def main():
    text = lines()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text:
                sys.stderr.write("%s is not the dictionary the tables make; "
                                 "run tests/fuzz/make_dict.py > %s\n" % (sys.argv[2], sys.argv[2]))
                sys.exit(1)
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
