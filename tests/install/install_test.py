#!/usr/bin/env python3
"""Installs a build tree into a temporary prefix and runs what was installed.

  install_test.py CMAKE BUILD_DIR

Runs `CMAKE --install BUILD_DIR --prefix TMP`, then checks that bin/ holds
the three programs and that each one, started from another directory, runs a
program from standard input and from a file; and that share/man/man1 holds
the manual page vesker.1 with vesker-full.1, vesker-gc.1 and vesker-lite.1
reading the same page; and that share/doc/vesker holds the language guide,
the README it points to, and the examples, where an installed script runs through its #! line with the
installed vesker-full found on the PATH. Prints what went wrong and exits 1
on any failure.
"""
import os
import subprocess
import sys
import tempfile

PROGRAMS = ("vesker-full", "vesker-gc", "vesker-lite")


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    problems = []
    with tempfile.TemporaryDirectory(prefix="vesker-install-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("cmake --install failed:\n" + done.stdout + done.stderr)
            return 1

        work = os.path.join(tmp, "work")
        os.mkdir(work)
        with open(os.path.join(work, "sum.scm"), "w") as fh:
            fh.write('(display (list "sum" (+ 1 2)))\n')
        env = {"PATH": os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
        for program in PROGRAMS:
            path = os.path.join(prefix, "bin", program)
            if not os.access(path, os.X_OK):
                problems.append("%s is not an installed executable" % path)
                continue
            # Found through PATH, as a user runs it after installing.
            for args, stdin in (([], b"(display (* 6 7))"), (["sum.scm"], b"")):
                run = subprocess.run([program] + args, cwd=work, env=env, input=stdin,
                                     capture_output=True, timeout=30)
                want = b"42" if not args else b'("sum" 3)'
                if (run.returncode, run.stdout, run.stderr) != (0, want, b""):
                    problems.append("%s %s: status %d, stdout %r, stderr %r (wanted %r)"
                                    % (program, " ".join(args), run.returncode, run.stdout,
                                       run.stderr, want))

        man1 = os.path.join(prefix, "share", "man", "man1")
        page_path = os.path.join(man1, "vesker.1")
        try:
            with open(page_path, "rb") as fh:
                page = fh.read()
        except OSError as e:
            problems.append("no manual page: %s" % e)
            page = None
        if page is not None:
            if not page.startswith(b".TH VESKER 1"):
                problems.append("%s does not begin with its .TH line" % page_path)
            for program in PROGRAMS:
                alias = os.path.join(man1, program + ".1")
                try:
                    with open(alias, "rb") as fh:
                        if fh.read() != page:
                            problems.append("%s is not the page vesker.1" % alias)
                except OSError as e:
                    problems.append("no manual page %s: %s" % (alias, e))

        doc = os.path.join(prefix, "share", "doc", "vesker")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        # The guide, and the README it points to, beside it.
        for name, path in (("language.md", ("docs", "language.md")), ("README.md", ("README.md",))):
            with open(os.path.join(source, *path), "rb") as fh:
                text = fh.read()
            try:
                with open(os.path.join(doc, name), "rb") as fh:
                    if fh.read() != text:
                        problems.append("%s/%s is not %s" % (doc, name, "/".join(path)))
            except OSError as e:
                problems.append("no %s: %s" % (name, e))
        if page is not None and b"share/doc/vesker" not in page:
            problems.append("the manual page does not say where the guide is installed")
        examples = sorted(os.listdir(os.path.join(source, "examples")))
        installed = sorted(os.listdir(os.path.join(doc, "examples"))) if os.path.isdir(
            os.path.join(doc, "examples")) else []
        if installed != examples:
            problems.append("%s/examples holds %r, not %r" % (doc, installed, examples))
        script = os.path.join(doc, "examples", "wordcount.scm")
        if os.access(script, os.X_OK):
            run = subprocess.run([script], cwd=work, env=env, input=b"one two two",
                                 capture_output=True, timeout=30)
            want = b"2 different words; the most frequent:\n2 two\n1 one\n"
            if (run.returncode, run.stdout, run.stderr) != (0, want, b""):
                problems.append("%s: status %d, stdout %r, stderr %r (wanted %r)"
                                % (script, run.returncode, run.stdout, run.stderr, want))
        else:
            problems.append("%s is not an installed executable" % script)

    for p in problems:
        print("FAIL install: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
