"""The interpreter's fixed tables, as the tools around it read them: the
builtin registry (eval/builtins.def) and the special forms
(core/special_forms.def). Each line of a table is one entry whose fields are
the macro's arguments; nothing else of the sources is read."""
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

_ENTRY = re.compile(r'^(\w+)\((.*)\)\s*$')
_FIELD = re.compile(r'\s*("(?:[^"\\]|\\.)*"|[^,]+)\s*(?:,|$)')


def _entries(rel, macro, program):
    """The fields of each entry of a table, in order; the entries inside its
    GC_NAIVE block only for the collecting programs."""
    out, skipping = [], False
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#ifdef GC_NAIVE"):
                skipping = program == "lite"
            elif line.startswith("#endif"):
                skipping = False
            else:
                m = _ENTRY.match(line)
                if m and m.group(1) == macro and not skipping:
                    fields = [x.strip() for x in _FIELD.findall(m.group(2))]
                    out.append([x[1:-1] if x.startswith('"') else x for x in fields])
    return out


def builtins(program="full"):
    """(name, arguments, reach) of each builtin of one program, in number
    order: arguments READS or KEEPS, reach INSIDE or OUTSIDE."""
    return [(f[1], f[3], f[4]) for f in _entries("eval/builtins.def", "BUILTIN", program)]


def special_forms(program="full"):
    """(name, role) of each special symbol of one program, in interning
    order: role FORM or MARKER."""
    return [(name, role)
            for _, name, role, builds in _entries("core/special_forms.def", "SPECIAL", program)
            if builds == "ALL" or program == "full"]
