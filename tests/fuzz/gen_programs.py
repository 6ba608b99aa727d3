#!/usr/bin/env python3
"""Writes random but deterministic program texts that exercise the evaluator
broadly and end quickly, for comparing two builds output for output.

    tests/fuzz/gen_programs.py --seed S --count N --program full|gc|lite --out DIR

Each program is a few to a few dozen top-level forms: closures of zero to
five parameters and rest parameters, called with fewer or more arguments
than they name; leaf and non-leaf bodies; let, let*, named let, cond, case,
and, or, when, unless; inner defines; set! of locals and globals; globals
and builtins rebound between calls; deep (non-tail) recursion and long tail
loops; the higher-order builtins; strings, vectors and hash tables; error,
raise, with-error-handler and dynamic-wind; eval and read-from-string;
malformed forms in branches taken and not taken; unbound names and calls of
wrong types. Some programs end in an error on purpose: its message and
status are part of what two builds must agree on. vesker-full's programs
add define-macro (also inside bodies, and macros with side effects) and
quasiquote; the collecting programs' add arenas and the collector's
builtins; every program may take heap snapshots.

Nothing depends on time, process ids, addresses or the system's random
source; files are only made under the working directory, which the runner
gives each program fresh. A figure that depends on how much the evaluator
allocates or on where objects lie (the live bytes of gc-stats, the number
of collections, a snapshot's token, the order of symbol keys in a table's
listing) is never printed, only its shape; arena-stats and
heap-restore's verdicts are printed, since they must not change.

The same seed, count and program give the same files, named
PROGRAM-SEED-INDEX.scm. As a module: program_text(kind, seed, index).
"""
import argparse
import os
import random

INT, LIST, STR, BOOL, VEC = "int", "list", "str", "bool", "vec"
KINDS = ("full", "gc", "lite")


class Gen:
    def __init__(self, kind, rng):
        self.kind = kind
        self.r = rng
        self.globals = {}     # name -> type of the global variables defined so far
        self.procs = []       # (name, number of parameters, rest?, cost) of int procedures
        self.fresh = 0
        self.out = []

    # -- small helpers ---------------------------------------------------
    def name(self, stem):
        self.fresh += 1
        return "%s%d" % (stem, self.fresh)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, xs):
        return self.r.choice(xs)

    def emit(self, text):
        self.out.append(text)

    def small(self):
        return self.pick([0, 1, 2, 3, 5, 7, 10, -1, -4, 100, 12345])

    def vars_of(self, env, ty):
        names = [n for n, t in env if t == ty]
        names += [n for n, t in self.globals.items() if t == ty]
        return names

    # -- typed expressions -------------------------------------------------
    def expr(self, ty, env, depth):
        return getattr(self, "e_" + ty)(env, depth)

    def e_int(self, env, d):
        vs = self.vars_of(env, INT)
        if d <= 0 or self.chance(0.25):
            if vs and self.chance(0.6):
                return self.pick(vs)
            return str(self.small())
        c = self.r.randrange(22)
        e = lambda ty=INT: self.expr(ty, env, d - 1)
        if c == 0:
            return "(+ %s %s)" % (e(), e())
        if c == 1:
            return "(- %s %s)" % (e(), e())
        if c == 2:
            return "(* %s %s)" % (e(), self.small())
        if c == 3:
            return "(+ %s %s %s)" % (e(), e(), e())
        if c == 4:
            return "(if %s %s %s)" % (e(BOOL), e(), e())
        if c == 5:
            v = self.name("v")
            return "(let ((%s %s)) %s)" % (v, e(), self.expr(INT, env + [(v, INT)], d - 1))
        if c == 6:
            a, b = self.name("a"), self.name("b")
            env2 = env + [(a, INT)]
            return "(let* ((%s %s) (%s %s)) %s)" % (
                a, e(), b, self.expr(INT, env2, d - 1), self.expr(INT, env2 + [(b, INT)], d - 1))
        if c == 7:
            return "(length %s)" % e(LIST)
        if c == 8:
            return "(string-length %s)" % e(STR)
        if c == 9:
            return "(vector-length %s)" % e(VEC)
        if c == 10 and self.procs:
            return self.call(env, d)
        if c == 11:
            return "(cond (%s %s) (%s %s) (else %s))" % (e(BOOL), e(), e(BOOL), e(), e())
        if c == 12:
            return "(case %s ((0 1) %s) ((2 3 5) %s) (else %s))" % (
                "(remainder %s 7)" % e(), e(), e(), e())
        if c == 13:
            return "(apply + %s)" % e(LIST)
        if c == 14:
            return "(fold-left %s 0 %s)" % (self.pick(["+", "-", "max", "(lambda (a x) (+ a (* 2 x)))"]), e(LIST))
        if c == 15:
            x = self.name("x")
            return "((lambda (%s) %s) %s)" % (x, self.expr(INT, env + [(x, INT)], d - 1), e())
        if c == 16:
            return "(quotient %s %s)" % (e(), self.pick(["1", "2", "3", "-7", "100"]))
        if c == 17:
            return "(remainder %s %s)" % (e(), self.pick(["2", "5", "9"]))
        if c == 18:
            return "(let ((l %s)) (if (pair? l) (car l) %s))" % (e(LIST), e())
        if c == 19:
            return "(abs %s)" % e()
        if c == 20:
            v = self.name("s")
            return "(let ((%s %s)) (set! %s (+ %s %s)) %s)" % (v, e(), v, v, e(), v)
        return "(max %s %s)" % (e(), e())

    def e_bool(self, env, d):
        e = lambda ty=INT: self.expr(ty, env, d - 1)
        c = self.r.randrange(9 if d > 0 else 2)
        if c == 0:
            return self.pick(["#t", "#f", "'()"])
        if c == 1:
            return "(< %s %s)" % (self.e_int(env, 0), self.e_int(env, 0))
        if c == 2:
            return "(= %s %s)" % (e(), e())
        if c == 3:
            return "(null? %s)" % e(LIST)
        if c == 4:
            return "(and %s %s)" % (e(BOOL), e(BOOL))
        if c == 5:
            return "(or %s %s)" % (e(BOOL), e(BOOL))
        if c == 6:
            return "(not %s)" % e(BOOL)
        if c == 7:
            return "(even? %s)" % e()
        return "(string=? %s %s)" % (e(STR), e(STR))

    def e_list(self, env, d):
        vs = self.vars_of(env, LIST)
        if d <= 0 or self.chance(0.2):
            if vs and self.chance(0.5):
                return self.pick(vs)
            return "'(%s)" % " ".join(str(self.small()) for _ in range(self.r.randrange(6)))
        e = lambda ty=INT: self.expr(ty, env, d - 1)
        c = self.r.randrange(12)
        if c == 0:
            return "(list %s)" % " ".join(e() for _ in range(self.r.randrange(5)))
        if c == 1:
            x = self.name("x")
            return "(map (lambda (%s) %s) %s)" % (x, self.expr(INT, env + [(x, INT)], d - 1), e(LIST))
        if c == 2:
            return "(filter %s %s)" % (self.pick(["even?", "odd?", "positive?", "(lambda (x) (< x 5))"]), e(LIST))
        if c == 3:
            return "(reverse %s)" % e(LIST)
        if c == 4:
            return "(sort %s)" % e(LIST)
        if c == 5:
            return "(sort %s %s)" % (e(LIST), self.pick([">", "<", "(lambda (a b) (< (abs a) (abs b)))"]))
        if c == 6:
            return "(append %s %s)" % (e(LIST), e(LIST))
        if c == 7:
            return "(cons %s %s)" % (e(), e(LIST))
        if c == 8:
            return "(iota %d)" % self.r.randrange(8)
        if c == 9:
            return "(vector->list %s)" % e(VEC)
        if c == 10:
            return "(map + %s %s)" % (e(LIST), e(LIST))
        return "(let ((l %s)) (if (pair? l) (cdr l) l))" % e(LIST)

    def e_str(self, env, d):
        vs = self.vars_of(env, STR)
        if d <= 0 or self.chance(0.25):
            if vs and self.chance(0.5):
                return self.pick(vs)
            return self.pick(['""', '"a"', '"hello"', '"x y z"', '"tab\\there"', '"q\\"uote"', '"line\\n"'])
        e = lambda ty=INT: self.expr(ty, env, d - 1)
        c = self.r.randrange(8)
        if c == 0:
            return "(number->string %s)" % e()
        if c == 1:
            return "(string-append %s %s)" % (e(STR), e(STR))
        if c == 2:
            return "(string-upcase %s)" % e(STR)
        if c == 3:
            return "(symbol->string '%s)" % self.pick(["abc", "x", "hello-world"])
        if c == 4:
            return "(let ((s %s)) (substring s 0 (quotient (string-length s) 2)))" % e(STR)
        if c == 5:
            return '(string-join (map number->string %s) ",")' % e(LIST)
        if c == 6:
            return "(let ((s %s)) (if (> (string-length s) 0) (string-ref s 0) s))" % e(STR)
        return "(format #f \"~a/~s\" %s %s)" % (e(), e(STR))

    def e_vec(self, env, d):
        vs = self.vars_of(env, VEC)
        if vs and self.chance(0.5):
            return self.pick(vs)
        e = lambda ty=INT: self.expr(ty, env, d - 1)
        c = self.r.randrange(4)
        if c == 0:
            return "(vector %s)" % " ".join(e() for _ in range(self.r.randrange(4)))
        if c == 1:
            return "(make-vector %d %s)" % (self.r.randrange(5), e())
        if c == 2:
            return "(list->vector %s)" % e(LIST)
        return "(vector-map (lambda (x) (* x 3)) %s)" % self.e_vec(env, d - 1)

    def call(self, env, d):
        name, n, rest, _ = self.pick(self.procs)
        # Mostly the right number of arguments; sometimes more (ignored) or
        # one fewer (the parameter then finds a global of its name, if any).
        k = n + (self.r.randrange(3) if rest else 0)
        if self.chance(0.1):
            k += 1
        args = " ".join(self.e_int(env, min(d - 1, 2)) for _ in range(k))
        return "(%s%s)" % (name, " " + args if args else "")

    # -- errors and malformed forms ----------------------------------------
    def bad_expr(self):
        return self.pick([
            "(car '())", "(vector-ref (vector 1 2) 5)", "(+ 'a 1)", "(no-such-name 1)",
            "no-such-variable", "(1 2 3)", "(\"str\" 1)", "(error \"failed:\" 1 'two \"three\")",
            "(raise 'oops)", "(raise (list 1 2))", "(hash-table-ref (make-hash-table) 'k)",
            "(quotient 1 0)", "(string-append \"a\" 5)", "(vector-set! (vector) 0 1)",
            "(apply + 1)", "(length '(1 . 2))", "(substring \"abc\" 2 1)", "(list-tail '(1) 3)",
            "(string->symbol 5)", "(exit 3)", "(sort '(1 a))", "(map car '(1 2))",
            "(let ((x)) x)", "(if)", "(lambda)", "(let loop)", "(set! 1 2)", "(define)",
            "(let ((x 1) . y) x)", "(quote)", "(cond (else))", "(case)", "(let* (x) x)",
        ])

    def malformed(self):
        return self.pick(["(let ((x)) x)", "(if)", "(lambda)", "(let loop)", "(set! 1 2)",
                          "(let ((1 2)) 3)", "(let* x)", "(define 5 6)", "(lambda (1) 1)",
                          "(cond 5)", "(case 1 2)", "(when)", "(quote 1 2)", "(begin . 1)"])

    # -- blocks of top-level forms -----------------------------------------
    def b_globals(self):
        for _ in range(self.r.randrange(1, 4)):
            ty = self.pick([INT, INT, LIST, STR, VEC])
            g = self.name("g")
            self.emit("(define %s %s)" % (g, self.expr(ty, [], 2)))
            self.globals[g] = ty

    def b_proc(self):
        n = self.r.randrange(6)
        rest = self.chance(0.2)
        f = self.name("f")
        # Parameters sometimes share a global's name, so that a call with
        # too few arguments finds the global.
        params = []
        for i in range(n):
            gs = [g for g, t in self.globals.items() if t == INT and g not in params]
            params.append(self.pick(gs) if gs and self.chance(0.2) else self.name("p"))
        env = [(p, INT) for p in params]
        rest_name = self.name("r") if rest else None
        if rest:
            env.append((rest_name, LIST))
        body = []
        if self.chance(0.3):
            inner = self.name("i")
            body.append("(define %s %s)" % (inner, self.e_int(env, 2)))
            env = env + [(inner, INT)]
        if self.chance(0.2) and params:
            p = self.pick(params)
            body.append("(set! %s (+ %s 1))" % (p, p))
        gints = [g for g, t in self.globals.items() if t == INT]
        if self.chance(0.2) and gints:
            g = self.pick(gints)
            body.append("(set! %s (+ %s 1))" % (g, g))
        saved = self.procs
        # A leaf body calls nothing; others call procedures defined before.
        if self.chance(0.4):
            self.procs = []
        body.append(self.e_int(env, 3))
        self.procs = saved
        if n == 0 and rest and self.chance(0.5):
            head = "(define %s (lambda %s %s))" % (f, rest_name, " ".join(body))
        else:
            plist = " ".join(params) + (" . " + rest_name if rest else "")
            head = "(define (%s%s) %s)" % (f, " " + plist if plist.strip() else "", " ".join(body))
        self.emit(head)
        self.procs.append((f, n, rest, 1))
        for _ in range(self.r.randrange(1, 3)):
            self.emit(self.call([], 2))

    def b_rebind_global(self):
        gints = [g for g, t in self.globals.items() if t == INT]
        if not gints:
            return self.b_globals()
        g = self.pick(gints)
        f = self.name("h")
        self.emit("(define (%s x) (+ x %s))" % (f, g))
        self.emit("(%s 1)" % f)
        self.emit("(define %s %s)" % (g, self.small()))
        self.emit("(%s 2)" % f)
        self.emit("(set! %s (* %s 2))" % (g, g))
        self.emit("(%s 3)" % f)
        if self.chance(0.4):
            # A global defined only after the procedure that reads it ran.
            later = self.name("later")
            self.emit("(define (%s-get) %s)" % (later, later))
            self.emit("(with-error-handler error-object-message %s-get)" % later)
            self.emit("(define %s %d)" % (later, self.small()))
            self.emit("(%s-get)" % later)

    def b_rebind_builtin(self):
        op, repl = self.pick([("+", "-"), ("car", "cdr"), ("*", "+"), ("<", ">"),
                              ("length", "(lambda (l) 99)"), ("not", "(lambda (x) x)")])
        f = self.name("u")
        saved = self.name("saved")
        if op in ("car",):
            self.emit("(define (%s l) (%s l))" % (f, op))
            arg = "'(1 2 3)"
        elif op == "length":
            self.emit("(define (%s l) (length l))" % f)
            arg = "'(1 2)"
        elif op == "not":
            self.emit("(define (%s l) (not l))" % f)
            arg = "5"
        else:
            self.emit("(define (%s a) (%s a 3))" % (f, op))
            arg = "4"
        self.emit("(%s %s)" % (f, arg))
        self.emit("(define %s %s)" % (saved, op))
        self.emit("(define %s %s)" % (op, repl))
        self.emit("(%s %s)" % (f, arg))
        if self.chance(0.3):
            # Rebound while a call of the procedure is under way.
            self.emit("(define (%s2 a) (define %s %s) (%s a))" % (f, op, saved, f))
            self.emit("(%s2 %s)" % (f, arg))
        self.emit("(define %s %s)" % (op, saved))
        self.emit("(%s %s)" % (f, arg))
        if op in ("+", "*") and self.chance(0.5):
            # The global changed while a form that uses it is being computed.
            g = self.name("mid")
            self.emit("(define (%s x) (%s x (begin (set! %s %s) 1) (begin (set! %s %s) 2) x))"
                      % (g, op, op, repl, op, saved))
            self.emit("(list (%s 5) (%s 6))" % (g, g))
            self.emit("(define %s %s)" % (op, saved))

    def b_loop(self):
        n = self.pick([10, 100, 1000, 5000, 20000])
        body = "(+ acc (remainder (* i %d) 7))" % self.r.randrange(1, 9)
        if self.procs and n <= 1000 and self.chance(0.5):
            name, k, rest, _ = self.pick(self.procs)
            body = "(+ acc (remainder (%s%s) 1000))" % (name, " i" * k)
        self.emit("(let loop ((i 0) (acc 0)) (if (< i %d) (loop (+ i 1) %s) acc))" % (n, body))

    def b_deep(self):
        f = self.name("deep")
        n = self.pick([100, 1000, 3000, 5000])
        c = self.r.randrange(3)
        if c == 0:
            self.emit("(define (%s n) (if (= n 0) 0 (+ 1 (%s (- n 1)))))" % (f, f))
        elif c == 1:
            self.emit("(define (%s n) (if (= n 0) '() (cons n (%s (- n 1)))))" % (f, f))
            self.emit("(length (%s %d))" % (f, n))
            return
        else:
            self.emit("(define (%s n acc) (cond ((= n 0) acc) ((even? n) (+ 1 (%s (- n 1) acc))) "
                      "(else (let ((r (%s (- n 1) (+ acc 1)))) r))))" % (f, f, f))
            self.emit("(%s %d 0)" % (f, n))
            return
        self.emit("(%s %d)" % (f, n))

    def b_closures(self):
        mk = self.name("make")
        self.emit("(define (%s n) (lambda (x) (set! n (+ n x)) n))" % mk)
        c = self.name("c")
        self.emit("(define %s (%s %d))" % (c, mk, self.small()))
        for _ in range(self.r.randrange(1, 4)):
            self.emit("(%s %d)" % (c, self.small()))
        adders = self.name("adders")
        self.emit("(define %s (map (lambda (k) (lambda (x) (+ x k))) '(1 2 3)))" % adders)
        self.emit("(map (lambda (f) (f 10)) %s)" % adders)
        self.emit("((lambda args args) %s)" % " ".join(str(self.small()) for _ in range(self.r.randrange(4))))
        self.emit("((lambda (a . b) (list a b)) 1 2 3)")
        comp = self.name("compose")
        self.emit("(define (%s f g) (lambda (x) (f (g x))))" % comp)
        self.emit("((%s (lambda (x) (* x 2)) (lambda (x) (+ x 1))) %d)" % (comp, self.small()))

    def b_strings(self):
        s = self.name("str")
        self.emit("(define %s %s)" % (s, self.e_str([], 3)))
        self.globals[s] = STR
        self.emit("(display %s)" % s)
        self.emit("(newline)")
        self.emit("(write %s)" % s)
        self.emit("(newline)")
        self.emit('(string-split "a,b,,c" ",")')
        self.emit("(string->symbol (string-append \"sym-\" %s))" % self.e_str([], 2))
        self.emit('(string->number "%d")' % self.small())
        self.emit("(string<? %s %s)" % (self.e_str([], 2), self.e_str([], 2)))
        self.emit("(write (list %s 'sym #t #f '() (vector 1 \"v\")))" % self.e_str([], 2))
        self.emit("(newline)")

    def b_vectors(self):
        v = self.name("vec")
        self.emit("(define %s (make-vector %d 0))" % (v, self.r.randrange(1, 8)))
        self.globals[v] = VEC
        self.emit("(let loop ((i 0)) (when (< i (vector-length %s)) (vector-set! %s i (* i i)) (loop (+ i 1))))" % (v, v))
        self.emit(v)
        self.emit("(vector-for-each (lambda (x) (display x) (display \" \")) %s)" % v)
        self.emit("(newline)")
        self.emit("(vector-fill! (make-vector 3 1) 7)")

    def b_hashes(self):
        t = self.name("tab")
        self.emit("(define %s (make-hash-table))" % t)
        keys = self.pick(["int", "str"])
        n = self.pick([3, 10, 50, 200])
        key = "i" if keys == "int" else "(number->string i)"
        self.emit("(let loop ((i 0)) (when (< i %d) (hash-table-set! %s %s (* i i)) (loop (+ i 1))))" % (n, t, key))
        self.emit("(hash-table-size %s)" % t)
        k = "3" if keys == "int" else '"3"'
        self.emit("(hash-table-ref/default %s %s 'none)" % (t, k))
        self.emit("(hash-table-delete! %s %s)" % (t, k))
        self.emit("(hash-table-exists? %s %s)" % (t, k))
        if n <= 10:
            self.emit("(hash-table-keys %s)" % t)
            self.emit("(hash-table->alist %s)" % t)
        self.emit("(fold-left + 0 (hash-table-values %s))" % t)
        # A symbol's place in a listing follows its address, which depends on
        # what the collector kept: symbol keys go into a table of their own,
        # local, never listed (nor saved in a portal).
        self.emit("(let ((t (make-hash-table))) (hash-table-set! t 'sym 'value) (hash-table-ref t 'sym))")
        hs = self.name("set")
        self.emit("(define %s (make-hash-set))" % hs)
        self.emit("(for-each (lambda (x) (hash-set-add! %s x)) '(1 2 2 3 \"a\" \"a\"))" % hs)
        self.emit("(hash-set-size %s)" % hs)
        self.emit("(hash-set-contains? %s \"a\")" % hs)

    def b_errors(self):
        c = self.r.randrange(5)
        bad = self.bad_expr()
        if bad.startswith("(exit"):
            bad = "(car 5)"
        if c == 0:
            self.emit("(with-error-handler (lambda (e) (if (error-object? e) "
                      "(list (error-object-message e) (error-object-irritants e)) (list 'raised e))) "
                      "(lambda () %s))" % bad)
        elif c == 1:
            self.emit("(with-error-handler (lambda (e) 'caught) (lambda () "
                      "(dynamic-wind (lambda () (display \"[in]\")) (lambda () %s) "
                      "(lambda () (display \"[out]\")))))" % bad)
        elif c == 2:
            self.emit("(dynamic-wind (lambda () (display \"<\")) (lambda () %s) (lambda () (display \">\")))"
                      % self.e_int([], 2))
        elif c == 3:
            f = self.name("safe")
            self.emit("(define (%s n) (with-error-handler (lambda (e) -1) "
                      "(lambda () (if (even? n) (car n) n))))" % f)
            self.emit("(map %s '(1 2 3 4))" % f)
        else:
            self.emit("(with-error-handler (lambda (e) (error-object-message e)) "
                      "(lambda () (with-error-handler (lambda (e) (error \"again:\" e)) (lambda () %s))))" % bad)

    def b_eval(self):
        c = self.r.randrange(5)
        if c == 0:
            self.emit("(eval (read-from-string \"(+ 1 2 (* 3 4))\"))")
        elif c == 1:
            g = self.name("eg")
            self.emit("(eval '(define %s %d))" % (g, self.small()))
            self.emit(g)
        elif c == 2 and self.procs:
            name, n, _, _ = self.pick(self.procs)
            self.emit("(eval (list '%s%s))" % (name, " 1" * n))
        elif c == 3:
            self.emit("((eval '(lambda (x . r) (list x r))) 5 6 7)")
            if self.procs:
                name, n, _, _ = self.pick(self.procs)
                self.emit("(apply %s (list%s))" % (name, " 3" * n))
        else:
            self.emit("(read-from-string \"(a . b) c\")")
            self.emit("(read-from-string \"\")")
            self.emit("(eval (read-from-string \"(let ((x 2)) (* x x))\"))")

    def b_malformed(self):
        # Malformed forms where they are never reached stay harmless.
        m = self.malformed()
        c = self.r.randrange(3)
        if c == 0:
            self.emit("(if #f %s 'fine)" % m)
        elif c == 1:
            f = self.name("m")
            self.emit("(define (%s x) (if (> x 100) %s x))" % (f, m))
            self.emit("(%s 5)" % f)
        else:
            self.emit("(with-error-handler (lambda (e) (error-object-message e)) (lambda () %s))" % m)

    def b_control(self):
        x = self.e_int([], 2)
        self.emit("(when (> %s 0) (display \"pos\") (newline))" % x)
        self.emit("(unless (> %s 0) (display \"nonpos\") (newline))" % x)
        self.emit("(and %s %s)" % (self.e_int([], 1), self.e_bool([], 2)))
        self.emit("(or #f %s)" % self.e_int([], 1))
        self.emit("(for-each (lambda (x) (display x) (display \";\")) %s)" % self.e_list([], 2))
        self.emit("(newline)")
        self.emit("(call-with-values (lambda () (values 1 2 3)) list)")
        self.emit("(assoc 2 '((1 . a) (2 . b)))")
        self.emit("(member %s '(1 2 3))" % self.small())

    def b_files(self):
        f = self.pick(["data.txt", "out.txt"])
        self.emit("(write-file \"%s\" %s)" % (f, self.e_str([], 2)))
        self.emit("(file->string \"%s\")" % f)
        self.emit("(file-exists? \"%s\")" % f)
        self.emit("(delete-file \"%s\")" % f)
        self.emit("(file-exists? \"%s\")" % f)

    def b_macros(self):
        c = self.r.randrange(4)
        if c == 0:
            self.emit("(define-macro (swap! a b) `(let ((tmp ,a)) (set! ,a ,b) (set! ,b tmp)))")
            self.emit("(define sa 1)")
            self.emit("(define sb 2)")
            self.emit("(swap! sa sb)")
            self.emit("(list sa sb)")
        elif c == 1:
            cnt = self.name("expansions")
            mac = self.name("counted")
            self.emit("(define %s 0)" % cnt)
            self.emit("(define-macro (%s e) (set! %s (+ %s 1)) e)" % (mac, cnt, cnt))
            self.emit("(let loop ((i 0)) (when (< i %d) (%s i) (loop (+ i 1))))" % (self.r.randrange(1, 6), mac))
            self.emit(cnt)
            self.emit("(define (%s-user x) (%s (* x 2)))" % (mac, mac))
            self.emit("(%s-user 3)" % mac)
            self.emit("(%s-user 4)" % mac)
            self.emit(cnt)
        elif c == 2:
            f = self.name("mb")
            self.emit("(define (%s x) (define y (* x 2)) (define-macro (twice e) `(begin ,e ,e)) "
                      "(twice (set! y (+ y 1))) (list x y))" % f)
            self.emit("(%s 5)" % f)
            self.emit("(%s 6)" % f)
        else:
            x = self.name("q")
            self.emit("(define %s %d)" % (x, self.small()))
            self.emit("`(1 ,%s ,@(list %s 3) (nested ,(+ %s 1)) . tail)" % (x, x, x))
            self.emit("`(a ,(list `(b ,(+ 1 2))))")
            self.emit("(quasiquote (x (unquote (* 2 3)) (unquote-splicing (list 4 5))))")
        if self.chance(0.3):
            self.emit("(define-macro (late-mac x) `(list ,x ,x))")
            self.emit("(define (uses-late z) (late-mac z))")
            self.emit("(uses-late 7)")
            self.emit("(define-macro (late-mac x) `(+ ,x ,x))")
            self.emit("(uses-late 7)")

    def b_arena(self):
        c = self.r.randrange(4)
        if c == 0:
            self.emit("(with-arena (lambda () (length (map (lambda (x) (* x x)) (iota %d)))))"
                      % self.pick([10, 100, 1000]))
        elif c == 1:
            k = self.name("kept")
            self.emit("(define %s (with-arena (lambda () (list 1 2 (vector 3)))))" % k)
            self.emit(k)
        elif c == 2:
            f = self.name("ar")
            self.emit("(define (%s n) (with-arena (lambda () (let loop ((i 0) (l '())) "
                      "(if (< i n) (loop (+ i 1) (cons i l)) (length l))))))" % f)
            self.emit("(map %s '(1 10 100))" % f)
        else:
            self.emit("(arena-set-mode 0)")
            self.emit("(let loop ((i 0)) (when (< i 20) (with-arena (lambda () (list i i))) (loop (+ i 1))))")
        self.emit("(arena-stats)")

    def b_gc(self):
        self.emit("(define junk (let loop ((i 0) (l '())) (if (< i %d) (loop (+ i 1) (cons (list i) l)) l)))"
                  % self.pick([100, 5000, 30000]))
        self.emit("(gc-collect)")
        self.emit("(let ((s (gc-stats))) (list (pair? s) (number? (car s)) (> (car s) 0)))")
        self.emit("(length junk)")
        self.emit("(set! junk #f)")
        self.emit("(gc-collect)")

    def b_snapshot(self):
        c = self.r.randrange(4)
        if c == 0:
            self.emit("(define snap (heap-snapshot))")
            self.emit("(length (map (lambda (x) (list x x)) (iota 50)))")
            self.emit("(list (heap-restore snap))")
        elif c == 1:
            self.emit("(define snap (heap-snapshot))")
            self.emit("(define keep (list 1 2 3))")
            self.emit("(list (heap-restore snap))")
            self.emit("keep")
        elif c == 2 and self.procs:
            # A snapshot taken and restored with procedures already run, and
            # a procedure made and run between the two.
            name, n, _, _ = self.pick(self.procs)
            call = "(%s%s)" % (name, " 2" * n)
            self.emit(call)
            self.emit("(define snap (heap-snapshot))")
            self.emit("(list %s ((lambda (y) (* y y)) 3))" % call)
            # The restore is a form of its own: a form read after the
            # snapshot is given back with the rest while it runs.
            self.emit("(heap-restore snap)")
            self.emit(call)
        else:
            self.emit("(let loop ((i 0)) (when (< i 30) (let ((s (heap-snapshot))) "
                      "(make-vector 10 i) (heap-restore s)) (loop (+ i 1))))")
            self.emit("(number? (heap-snapshot))")

    def b_portal(self):
        # A portal saved, the globals changed, the portal resumed: a text
        # portal's bytes are printed; a heap image's only through the values
        # it brings back, since its size follows the heap's.
        g = self.name("pg")
        self.emit("(define %s (list %d \"s\" 'sym (vector 1 2)))" % (g, self.small()))
        self.emit("(define (%s-get) %s)" % (g, g))
        # A snapshot's token is an address, which differs from run to run.
        self.emit("(define snap 0)")
        self.emit('(portal-save "state.portal")')
        if self.kind != "lite":
            self.emit('(file->string "state.portal")')
        self.emit("(set! %s 'changed)" % g)
        self.emit("(%s-get)" % g)
        self.emit('(portal-resume "state.portal")')
        self.emit("(list %s (%s-get))" % (g, g))
        self.emit('(portal-resume "missing.portal")')

    def b_ending(self):
        # Programs that end in an error: the message and status must match.
        self.emit(self.bad_expr())
        self.emit("(display \"not reached\")")

    def program(self):
        blocks = ["b_globals", "b_proc", "b_proc", "b_proc", "b_rebind_global", "b_rebind_builtin",
                  "b_loop", "b_deep", "b_closures", "b_strings", "b_vectors", "b_hashes", "b_errors",
                  "b_errors", "b_eval", "b_malformed", "b_control", "b_files", "b_snapshot", "b_portal"]
        if self.kind == "full":
            blocks += ["b_macros"] * 3
        if self.kind in ("full", "gc"):
            blocks += ["b_arena", "b_arena", "b_gc"]
        self.b_globals()
        for _ in range(self.r.randrange(2, 9)):
            getattr(self, self.pick(blocks))()
            if self.chance(0.02):
                self.emit(self.bad_expr())  # at top level: the program ends here
        if self.chance(0.15):
            self.b_ending()
        return "\n".join(self.out) + "\n"


def program_text(kind, seed, index):
    rng = random.Random("%s:%s:%d" % (kind, seed, index))
    return Gen(kind, rng).program()


def program_name(kind, seed, index):
    return "%s-%s-%04d.scm" % (kind, seed, index)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", default="1")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--program", choices=KINDS, default="full")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    for i in range(a.count):
        with open(os.path.join(a.out, program_name(a.program, a.seed, i)), "w") as f:
            f.write(program_text(a.program, a.seed, i))


if __name__ == "__main__":
    main()
