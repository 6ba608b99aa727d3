#!/usr/bin/env python3
"""Writes the fuzzing dictionary (tests/fuzz/dict) to standard output: every
builtin name from the registry (eval/builtins.def), every special form and
prelude definition, and the reader's punctuation.

    tests/fuzz/make_dict.py > tests/fuzz/dict
"""
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def names():
    out = []
    out += re.findall(r'^BUILTIN\(\w+, "((?:[^"\\]|\\.)*)", \w+\)', read("eval/builtins.def"), re.M)
    forms = read("eval/eval.cpp")
    body = forms[forms.index("void init_special_forms()"):]
    body = body[:body.index("\n}\n")]
    out += re.findall(r'"([^"]+)"', body)
    out += re.findall(r"\(define \(?([^\s()]+)", read("eval/prelude.cpp"))
    return out


def main():
    seen = set()
    tokens = ["(", ")", "'", "`", ",", ",@", ".", "#t", "#f", "#(", "\"", "\\\"", ";",
              "-", "0", "1", "-1", "1152921504606846975", "-1152921504606846976"]
    for t in tokens + names():
        if t in seen:
            continue
        seen.add(t)
        escaped = "".join(c if c.isprintable() and c not in '"\\' else "\\x%02x" % ord(c)
                          for c in t)
        print('"%s"' % escaped)


if __name__ == "__main__":
    main()
