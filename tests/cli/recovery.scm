;;; case: after an error in a nested load the reader is back on standard input and the mappings are released
; args: -i
; setup: printf '(display "a1 ")(load "b.scm")(display "a2 ")' > a.scm
; setup: printf '(display "b1 ")(car 1)(display "b2 ")' > b.scm
(load "a.scm")
(load "a.scm")
(define p (spawn-process-stdio "/bin/sh" (list "-c" "grep -c b.scm /proc/$PPID/maps")))
(display (read-line (cdr p)))
; stdout: 'a1 b1 a1 b1 0'
; error: Error: car: not a pair: 1
; error:   while evaluating the form at b.scm:1
; error:   in load, called at a.scm:1
; error:   in load, called at <stdin>:5
; error: Error: car: not a pair: 1
; error:   while evaluating the form at b.scm:1
; error:   in load, called at a.scm:1
; error:   in load, called at <stdin>:6
;;; case: after an error while printing to a port, output goes to standard output again
; args: -i
(define p (open-output-file "o.txt"))
(define v (make-vector 2 0))
(vector-set! v 1 v)
(display v p)
(display "after")
(close-port p)
(display (file->string "o.txt"))
; stdout: 'after#(0 '
; error: Error: write: circular structure
; error:   while evaluating the form at <stdin>:6
;;; case: after an error inside an arena the arena is closed and later arenas work
; only: full gc
; args: -i
(with-arena (lambda () (car 1)))
(define kept (with-arena (lambda () (list 1 2))))
(with-arena (lambda () (make-vector 100 0) 7))
kept
(gc-collect)
(length (arena-stats))
; expect: 7
; expect: (1 2)
; expect: 6
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:4
; error:   in an anonymous procedure, called by with-arena
; error:   in with-arena, called at <stdin>:4
;;; case: after an error a heap image can still be resumed at the prompt
; only: lite
; args: -i
(define n 42)
(portal-save "p.img")
(car 1)
(define n 0)
(portal-resume "p.img")
n
; expect: #t
; expect: 42
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:6
;;; case: deep recursion that fails returns to the loop with the stack and heap whole again
; args: -i --no-backtrace
(define (deep n) (+ 1 (deep (+ n 1))))
(deep 0)
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 100000)
; expect: 100000
; error: Error: eval: recursion too deep
; only: lite
; timeout: 120
;;; case: running out of memory returns to the loop, which goes on allocating
; only: full gc
; args: -i --no-backtrace
(define (deep n) (+ 1 (deep (+ n 1))))
(deep 0)
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 100000)
; expect: 100000
; error: Error: out of memory
; timeout: 120
