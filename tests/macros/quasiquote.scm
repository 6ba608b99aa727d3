;;; case: unquote and unquote-splicing, long forms and shorthands alike
; only: full
(define x 5)
(quasiquote (a (unquote x) (unquote-splicing (list 1 2)) b))
`(a ,x ,@(list 1 2) b)
; expect: (a 5 1 2 b)
; expect: (a 5 1 2 b)
;;; case: splicing the empty list adds nothing
; only: full
`(1 ,@'() 2)
; expect: (1 2)
;;; case: unquote in cdr position
; only: full
(quasiquote (1 . (unquote (+ 1 2))))
`(1 . ,(+ 1 2))
; expect: (1 . 3)
; expect: (1 . 3)
;;; case: no nesting levels: an inner unquote is evaluated at once
; only: full
(quasiquote (1 (quasiquote (2 (unquote (+ 1 2))))))
; expect: (1 (quasiquote (2 3)))
;;; case: vectors in a template are returned untouched
; only: full
(define x 5)
(define t `#(1 ,x))
t
(eq? t t)
; expect: #(1 (unquote x))
; expect: #t
;;; case: the result shares no pair with the template; a spliced list is copied
; only: full
(define l (list 1 2))
(define r `(0 ,@l))
r
(eq? (cdr r) l)
(define (tmpl) `(a b))
(eq? (tmpl) (tmpl))
; expect: (0 1 2)
; expect: #f
; expect: #f
;;; case: a splice that is not the element of a list is data
; only: full
`(1 . ,@(list 2))
; expect: (1 unquote-splicing (list 2))
;;; case: unquotes are evaluated once each, left to right
; only: full
`(,(begin (display "a") 1) ,@(begin (display "b") '(2)) ,(begin (display "c") 3))
; stdout: 'abc(1 2 3)\n'
;;; case: splicing an improper list is refused
; only: full
`(,@5 1)
; error: Error: unquote-splicing: not a proper list: 5
; status: 1
;;; case: unquote without its operand is refused
; only: full
`(1 (unquote))
; error: Error: unquote: malformed form: (unquote)
; status: 1
;;; case: quasiquote is an ordinary name outside the full build
; only: gc lite
(quasiquote (a b))
; error: Error: unbound variable: quasiquote
; status: 1
