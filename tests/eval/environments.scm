;;; case: a procedure sees the binding in force when it was made
(define x 1)
(define (f) x)
(define x 2)
(f)
x
(set! x 3)
x
(f)
; expect: 1
; expect: 2
; expect: 3
; expect: 1
;;; case: set! changes the node in place
(define x 1)
(define (f) x)
(set! x 5)
(f)
; expect: 5
;;; case: a later define of a new name is seen
(define (f) y)
(define y 7)
(f)
; expect: 7
;;; case: redefinition and the captured chain
(define (g n) (if (= n 0) 'old (g (- n 1))))
(define (g n) (if (= n 0) 'new (g (- n 1))))
(g 0)
(g 1)
; expect: new
; expect: old
;;; case: set! of an unbound name is fatal
(set! foo 1)
; error: Error: unbound variable: foo
; status: 1
;;; case: redefining a builtin affects later code only
(define (first l) (car l))
(define car cdr)
(car '(1 2))
(first '(1 2))
; expect: (2)
; expect: 1
;;; case: the empty name is a symbol like any other
(eq? (string->symbol "") (string->symbol ""))
; expect: #t
