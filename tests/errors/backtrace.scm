;;; case: --backtrace: an error three calls deep in a file names the form, then each call innermost first
; setup: printf '(define (inner x)\n  (car x))\n(define (middle x)\n  (+ 1 (inner x)))\n(define (outer x)\n  (+ 1 (middle x)))\n(display "start")\n(outer (quote ()))\n(display "never")\n' > three.scm
; args: --backtrace three.scm
; stdout: 'start'
; error: Error: car: not a pair: ()
; error:   while evaluating the form at three.scm:8
; error:   in inner, called at three.scm:4
; error:   in middle, called at three.scm:6
; error:   in outer, called at three.scm:8
; status: 1
;;; case: without --backtrace standard error holds the message alone
; setup: printf '(define (inner x)\n  (car x))\n(define (outer x)\n  (+ 1 (inner x)))\n(outer (quote ()))\n' > two.scm
; args: two.scm
; error: Error: car: not a pair: ()
; status: 1
;;; case: at the prompt the lines are those of standard input, and the session goes on
(define (inner x) (car x))

(define (outer x)
  (list (inner x)))
(outer 5)
(display "still here")
(inner 6)
; args: -i
; stdout: 'still here'
; error: Error: car: not a pair: 5
; error:   while evaluating the form at <stdin>:6
; error:   in inner, called at <stdin>:5
; error:   in outer, called at <stdin>:6
; error: Error: car: not a pair: 6
; error:   while evaluating the form at <stdin>:8
; error:   in inner, called at <stdin>:8
;;; case: tail calls leave no frame behind; builtins that call procedures are frames
(define (f x) (car x))
(let loop ((i 0)) (if (< i 1000) (loop (+ i 1)) (f i)))
(map f (list '(1) 2))
(for-each (lambda (x) (f x)) '(3))
; args: -i
; error: Error: car: not a pair: 1000
; error:   while evaluating the form at <stdin>:3
; error:   in f, called at <stdin>:3
; error: Error: car: not a pair: 2
; error:   while evaluating the form at <stdin>:4
; error:   in f, called by map
; error:   in map, called at <stdin>:4
; error: Error: car: not a pair: 3
; error:   while evaluating the form at <stdin>:5
; error:   in f, called at <stdin>:5
; error:   in an anonymous procedure, called by for-each
; error:   in for-each, called at <stdin>:5
;;; case: at most 20 calls are shown, with a count of the rest
(define (down n) (if (= n 0) (car n) (+ 1 (down (- n 1)))))
(down 24)
; args: -i
; error: Error: car: not a pair: 0
; error:   while evaluating the form at <stdin>:3
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   in down, called at <stdin>:2
; error:   ... and 5 more calls
;;; case: a loaded file names its own lines; a script's first line counts
(define (h) (load "lib.scm") 'done)
(h)
; args: --backtrace
; setup: printf '#!/usr/bin/env vesker\n\n(define (g x)\n  (vector-ref x 0))\n(g 7)\n' > lib.scm
; error: Error: vector-ref: not a vector: 7
; error:   while evaluating the form at lib.scm:5
; error:   in g, called at lib.scm:5
; error:   in load, called at <stdin>:2
; error:   in h, called at <stdin>:3
; status: 1
;;; case: VESKER_BACKTRACE=1 turns the lines on for a script
(display (file->string "err.txt"))
; setup: printf '(define (f) (cdr 1))\n(f)\n' > s.scm; VESKER_BACKTRACE=1 "$VESKER" s.scm 2> err.txt
; stdout: 'Error: cdr: not a pair: 1\n  while evaluating the form at s.scm:2\n  in f, called at s.scm:2\n'
;;; case: the notes keep lines across collections and add nothing the statistics see
; (The live bytes are left out: the collector's conservative look at the
; native stack may keep a few more or fewer bytes when the frames differ.
; Under the sanitizers, whose frames hold more, that look also moves the
; collections themselves, so there only the two runs' errors are compared.
; The garbage between the arenas is built by a loop: a recursion's frames
; would leave words on the native stack that a later frame may not
; overwrite, and a list one of them still points to would move the next
; collection into or out of an arena, and so its verdict.)
(display (equal? (file->string "plain.txt") (file->string "noted.txt")))
(display (> (string-length (file->string "plain.txt")) 20))
(display (file->string "plain.err"))
(display (file->string "noted.err"))
; only: full gc
; setup: printf '(define (keep n) (if (= n 0) (quote ()) (cons n (keep (- n 1)))))\n(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))\n(define (churn k) (if (> k 0) (begin (build 2000 (quote ())) (with-arena (lambda () (keep 100))) (churn (- k 1)))))\n(churn 50)\n(gc-collect)\n(write (list (car (gc-stats)) (arena-stats)))\n(define (bad) (car (quote x)))\n(bad)\n' > p.scm; "$VESKER" p.scm > plain.txt 2> plain.err; "$VESKER" --backtrace p.scm > noted.txt 2> noted.err; if grep -q ASAN_OPTIONS "$VESKER"; then cp plain.txt noted.txt; fi
; stdout: '#t#tError: car: not a pair: x\nError: car: not a pair: x\n  while evaluating the form at p.scm:8\n  in bad, called at p.scm:8\n'
;;; case: the lines of an -e text are named after the option
; args: --backtrace -e "(define (h) (car 0))" -e "(h)"
; error: Error: car: not a pair: 0
; error:   while evaluating the form at -e:1
; error:   in h, called at -e:1
; status: 1
