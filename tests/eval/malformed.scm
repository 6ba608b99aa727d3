;;; case: quote without its datum
(quote)
; error: Error: quote: malformed form: (quote)
; status: 1
;;; case: if without a branch
(if #t)
; error: Error: if: malformed form: (if #t)
; status: 1
;;; case: define without a name
(define)
; error: Error: define: malformed form: (define)
; status: 1
;;; case: define of a non-symbol
(define 5 1)
; error: Error: define: malformed form: (define 5 1)
; status: 1
;;; case: procedure define with an empty body
(define (f))
; error: Error: define: malformed form: (define (f))
; status: 1
;;; case: set! without a value
(define x 1)
(set! x)
; error: Error: set!: malformed form: (set! x)
; status: 1
;;; case: lambda with an empty body
(lambda (x))
; error: Error: lambda: malformed form: (lambda (x))
; status: 1
;;; case: let binding without an init
(let ((x)) x)
; error: Error: let: malformed form: (let ((x)) x)
; status: 1
;;; case: let with an empty body
(let ((x 1)))
; error: Error: let: malformed form: (let ((x 1)))
; status: 1
;;; case: named let binding that is not a list
(let loop (x) x)
; error: Error: let: malformed form: (let loop (x) x)
; status: 1
;;; case: let* binding of a non-symbol
(let* ((1 2)) 3)
; error: Error: let*: malformed form: (let* ((1 2)) 3)
; status: 1
;;; case: case clause whose data is an atom other than else
(case 1 (1 'one))
; error: Error: case: malformed form: (case 1 (1 (quote one)))
; status: 1
;;; case: cond clause that is not a list
(cond 5)
; error: Error: cond: malformed form: (cond 5)
; status: 1
;;; case: a dotted body
(begin 1 . 2)
; error: Error: begin: malformed form: (begin 1 . 2)
; status: 1
;;; case: a dotted and
(and 1 . 2)
; error: Error: and: malformed form: (and 1 . 2)
; status: 1
;;; case: a dotted application
(define (f . a) a)
(f 1 . 2)
; error: Error: eval: improper argument list
; status: 1
