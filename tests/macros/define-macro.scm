;;; case: a macro receives its operands unevaluated
; only: full
(define-macro (my-if c a b) (list 'cond (list c a) (list 'else b)))
(my-if #f 1 2)
(my-if #t 1 (display 9))
; expect: 2
; expect: 1
;;; case: define-macro returns void
; only: full
(list (define-macro (m x) x))
; expect: (#<void>)
;;; case: a macro hides a local variable of the same name in operator position
; only: full
(define-macro (m x) x)
(let ((m car)) (m '(1 2)))
(let ((m 5)) m)
; expect: (1 2)
; expect: 5
;;; case: special forms come before macros
; only: full
(define-macro (case x) 1)
(list (case 5))
(case 1 ((1) 'a) (else 'b))
; expect: (#<void>)
; expect: a
;;; case: a macro expanding into another macro use
; only: full
(define-macro (twice e) `(begin ,e ,e))
(define-macro (say-twice s) `(twice (display ,s)))
(say-twice "hi")
(newline)
; expect: hihi
;;; case: the expansion is evaluated in the environment of the use
; only: full
(define-macro (get-y) 'y)
(define y 'global)
(let ((y 'local)) (get-y))
; expect: local
;;; case: expansion is in tail position
; only: full
(define-macro (next n) `(loop (- ,n 1)))
(define (loop n) (if (= n 0) 'done (next n)))
(loop 1000000)
; expect: done
;;; case: a macro defined inside a body is global
; only: full
(define (f) (define-macro (inner) 42) 0)
(f)
(inner)
; expect: 0
; expect: 42
;;; case: rest parameters in macros
; only: full
(define-macro (my-list . xs) (cons 'list xs))
(my-list 1 (+ 1 1) 3)
; expect: (1 2 3)
;;; case: the prelude's helpers
; only: full
(list (caddr '(1 2 3)) (cddr '(1 2 3)) (square 7) (1+ 1) (1- 1) (add1 2) (sub1 2) (list-ref '(a b c) 2))
(memq 'c '(a b c d))
(assq 'b '((a 1) (b 2)))
(memq 'z '(a))
; expect: (3 (3) 49 2 0 3 1 c)
; expect: (c d)
; expect: (b 2)
; expect: #f
;;; case: a malformed define-macro
; only: full
(define-macro m 1)
; error: Error: define-macro: malformed form: (define-macro m 1)
; status: 1
