;;; case: a command-line file whose list is left open: nothing of that list runs
; setup: printf '(display "before")\n(define (f x)\n  (+ x 1)\n(display "after")\n' > f.scm
; setup: printf '(display "not loaded")' > g.scm
; args: f.scm g.scm
; stdout: 'before'
; error: Error: load: f.scm:2: unclosed list
; status: 1

;;; case: nested lists left open are reported where the outermost one began
; setup: printf '; three open\n(a\n (b (c)\n  (d' > f.scm
(load "f.scm")
; error: Error: load: f.scm:2: unclosed list
; status: 1

;;; case: a string left open, also inside a list, is reported where it began
; setup: printf '(display "ok")\n(display "abc)\n(foo)\n' > f.scm
; setup: printf '(a "b\\' > g.scm
; setup: "$VESKER" g.scm 2> g.err; echo $? >> g.err
(display (file->string "g.err"))
(load "f.scm")
; stdout: 'Error: load: g.scm:1: unclosed string\n1\nok'
; error: Error: load: f.scm:2: unclosed string
; status: 1

;;; case: a dotted tail or a vector left open, and the #! line counted
; setup: printf '#!/usr/bin/env vesker-full\n\n(a . b' > d.scm; printf '#(1 2' > v.scm
; setup: "$VESKER" d.scm 2> out.txt; "$VESKER" v.scm 2>> out.txt
(display (file->string "out.txt"))
; stdout: 'Error: load: d.scm:3: unclosed list\nError: load: v.scm:1: unclosed list\n'

;;; case: standard input and read-from-string still close what the end leaves open
; setup: printf '(display (list 1 (quote (2 "x' | "$VESKER" > out.txt
(display (file->string "out.txt"))
(write (read-from-string "(1 (2 \"x"))
; stdout: '(1 (2 "x"))(1 (2 "x"))'

;;; case: with -i a file left open is reported and the loop starts
; setup: printf '(define x 1)\n(define y (list 2' > f.scm
; args: -i f.scm
x
y
; expect: 1
; error: Error: load: f.scm:2: unclosed list
; error: Error: unbound variable: y
