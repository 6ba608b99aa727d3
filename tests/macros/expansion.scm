;;; case: a define-macro in the middle of a body is used later in the same body
; only: full
(define (f) (define-macro (twice e) (list 'begin e e)) (twice (display "t")) 'done)
(f)
(begin (define-macro (thrice e) (list 'begin e e e)) (thrice (display "u")) (newline))
; stdout: 'tt'
; expect: done
; expect: uuu
;;; case: a macro with a side effect is expanded on every pass of a loop
; only: full
(define expansions 0)
(define-macro (counted e) (set! expansions (+ expansions 1)) e)
(define (loop n acc) (if (= n 0) acc (loop (- n 1) (counted (+ acc n)))))
(list (loop 10 0) expansions)
(let walk ((i 0)) (when (< i 5) (counted i) (walk (+ i 1))))
expansions
; expect: (55 10)
; expect: 15
;;; case: a name first called as a procedure, then defined as a macro
; only: full
(define (m x) (list 'procedure x))
(define (use) (m (+ 1 2)))
(use)
(define-macro (m x) (list 'quote (list 'macro x)))
(use)
; expect: (procedure 3)
; expect: (macro (+ 1 2))
;;; case: quasiquote in a body evaluates its unquoted parts each time, in order
; only: full
(define (q x) `(a ,(begin (display x) x) ,@(list x (+ x 1)) (b ,(* x 10))))
(list (q 1) (q 2))
; stdout: '12((a 1 1 2 (b 10)) (a 2 2 3 (b 20)))\n'
