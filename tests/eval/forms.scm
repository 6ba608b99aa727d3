;;; case: if treats only #f and () as false
(if '() 1 2)
(if 0 1 2)
(if "" 1 2)
(if #f #f)
(list (if #f 1))
; expect: 2
; expect: 1
; expect: 1
; expect: (#<void>)
;;; case: cond clauses, else, and empty bodies
(cond (1))
(cond)
(cond (#f 1) (else 2 3))
(cond (#f 1) (2 'two) (else 3))
(list (cond (1)))
; expect: 3
; expect: two
; expect: (#<void>)
;;; case: case compares by identity; strings never match
(case 2 ((1 2) 'low) (else 'high))
(case "a" (("a") 'same) (else 'other))
(case 'x ((a) 1) ((x y) 2))
(list (case 9 ((1) 1)))
(list (case))
; expect: low
; expect: other
; expect: 2
; expect: (#<void>)
; expect: (#<void>)
;;; case: and, or
(and)
(or)
(and 1 '())
(and '() 1)
(or #f '())
(or #f 2 (car '()))
(and 1 2 3)
; expect: #t
; expect: #f
; expect: ()
; expect: #f
; expect: ()
; expect: 2
; expect: 3
;;; case: begin, when, unless
(list (begin) (when #f 1) (unless #t 1) (when #t))
(when 1 2 3)
(unless #f 4 5)
(begin 1 2 3)
; expect: (#<void> #<void> #<void> #<void>)
; expect: 3
; expect: 5
; expect: 3
;;; case: define without a value binds void
(define x)
x
(list x)
; expect: (#<void>)
;;; case: forms are recognised by identity before any variable
(define if 5)
(if #t 1 2)
if
; expect: 1
; expect: 5
;;; case: let evaluates inits outside, let* in sequence
(let ((x 1) (y 2)) (let ((x y) (y x)) (list x y)))
(let ((x 1) (y 2)) (let* ((x y) (y x)) (list x y)))
(let ((x 1) (x 2)) x)
(let () 7)
; expect: (2 1)
; expect: (2 2)
; expect: 2
; expect: 7
;;; case: named let loops in constant stack
(let loop ((i 0)) (if (eqv? i 1000000) i (loop (cdr (cons i (+ i 1))))))
; expect: 1000000
;;; case: a tail-recursive procedure runs a million times
(define (count n acc) (if (= n 0) acc (count (- n 1) (+ acc 1))))
(count 1000000 0)
; expect: 1000000
;;; case: non-tail recursion a million levels deep
; only: lite
(define (depth n) (if (= n 0) 0 (+ 1 (depth (- n 1)))))
(depth 1000000)
; expect: 1000000
;;; case: non-tail recursion a hundred thousand levels deep
(define (depth n) (if (= n 0) 0 (+ 1 (depth (- n 1)))))
(depth 100000)
; expect: 100000
;;; case: unbounded recursion ends with an error, not a signal
; only: lite
(define (down n) (+ 1 (down n)))
(down 0)
; error: Error: eval: recursion too deep
; status: 1
;;; case: unbounded recursion outgrows the collected heap first
; only: full gc
(define (down n) (+ 1 (down n)))
(down 0)
; error: Error: out of memory
; status: 1
;;; case: a lambda body with several expressions is one begin
((lambda () 1 2 3))
; expect: 3
;;; case: define inside a body is global
(define y 1)
(define (f) (define y 5) y)
(f)
y
(define (g) (define z 5) z)
(g)
z
; expect: 1
; expect: 5
; expect: 5
; expect: 5
;;; case: else is an ordinary variable outside clause heads
(define else 3)
else
; expect: 3
