;;; case: not and the two false values
(list (not #f) (not '()) (not 0) (not "") (not #t))
; expect: (#t #t #f #f #f)
;;; case: null?, pair?, boolean?
(list (null? '()) (null? #f) (null? '(1)))
(list (pair? '(1)) (pair? '()) (pair? (cons 1 2)) (pair? #(1)))
(list (boolean? #t) (boolean? #f) (boolean? '()) (boolean? 0))
; expect: (#t #f #f)
; expect: (#t #f #t #f)
; expect: (#t #t #f #f)
;;; case: list? follows cdrs to the empty list
(list (list? '()) (list? '(1 2)) (list? '(1 . 2)) (list? 5) (list? '(1 2 . 3)) (list? #(1)))
; expect: (#t #t #f #f #f #f)
;;; case: char? and string? (a character is a string of length 1)
(list (char? "a") (char? "ab") (char? "") (char? 'a) (char? 65))
(list (string? "") (string? (integer->char 65)) (string? 'a))
; expect: (#t #f #f #f #f)
; expect: (#t #t #f)
;;; case: procedure? and symbol?
(list (procedure? car) (procedure? (lambda (x) x)) (procedure? 'car) (procedure? '(lambda (x) x)))
(list (symbol? 'a) (symbol? "a") (symbol? '()))
; expect: (#t #t #f #f)
; expect: (#t #f #f)
;;; case: predicates return exactly #t or #f
(list (eqv? (null? 1) #f) (eqv? (pair? '(1)) #t))
; expect: (#t #t)
;;; case: a predicate needs its argument
(null?)
; error: Error: null?: missing argument
; status: 1
;;; case: eqv? needs two arguments
(eqv? 1)
; error: Error: eqv?: missing argument
; status: 1
