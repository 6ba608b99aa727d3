;;; case: eqv? compares words
(list (eqv? 5 5) (eqv? 'a 'a) (eqv? "ab" "ab") (eqv? '() '()) (eqv? car car) (eq? 2 2))
(list (eqv? 5 6) (eqv? car cdr) (eqv? #t #t) (eqv? '(1) '(1)))
(define s "x")
(eqv? s s)
; expect: (#t #t #f #t #t #t)
; expect: (#f #f #t #f)
; expect: #t
;;; case: equal? compares strings by length then bytes
(list (equal? "ab" "ab") (equal? "ab" "abc") (equal? "abc" "abd") (equal? "" ""))
(equal? (string-ref "abc" 0) "a")
(eqv? (string-ref "a" 0) (string-ref "a" 0))
; expect: (#t #f #f #t)
; expect: #t
; expect: #f
;;; case: equal? walks pairs and vectors
(equal? '(1 (2 "x")) '(1 (2 "x")))
(equal? '(1 2) '(1 2 3))
(equal? '(1 2 3) '(1 2))
(equal? '(1 . 2) '(1 . 2))
(equal? '(1 . 2) '(1 . 3))
(equal? #(1 2) #(1 2))
(equal? #(1 (2 #("y"))) #(1 (2 #("y"))))
(equal? #(1 2) #(1 2 3))
(equal? #(1 2) '(1 2))
(equal? #() #())
(equal? 1 "1")
(equal? 'a 'a)
; expect: #t
; expect: #f
; expect: #f
; expect: #t
; expect: #f
; expect: #t
; expect: #t
; expect: #f
; expect: #f
; expect: #t
; expect: #f
; expect: #t
;;; case: equal? tells parts of another kind, or of a kind equal only to itself, apart
(list (equal? '(1 "a") '(1 a)) (equal? '("a" 1) '(a 1)) (equal? '((1) 2) '(#(1) 2)) (equal? #(x "b") #(x "b")))
(define h (make-hash-table))
(define s (list 1 2))
(list (equal? (list h 1) (list h 1)) (equal? (list (make-hash-table)) (list (make-hash-table))) (equal? (vector s s) (vector s (list 1 2))))
(list (equal? '(#t ()) '(#t ())) (equal? '(() 1) '(#f 1)) (equal? (list car 1) (list car 1)) (equal? (list car) (list cdr)))
; expect: (#f #f #f #t)
; expect: (#t #f #t)
; expect: (#t #f #t #f)
;;; case: closures are compared by identity
(define (mk) (lambda (x) x))
(define f (mk))
(list (eqv? (mk) (mk)) (equal? (mk) (mk)) (equal? f f))
; expect: (#f #f #t)
;;; case: distinct hash tables and hash sets are never equal
(define h (make-hash-table))
(list (equal? h h) (equal? (make-hash-table) (make-hash-table)))
(list (equal? (make-hash-set) (make-hash-set)) (equal? (make-hash-table) (make-hash-set)))
(equal? (make-hash-table) (vector))
; expect: (#t #f)
; expect: (#f #f)
; expect: #f
;;; case: a long list compares without deep recursion
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(equal? (build 100000 '()) (build 100000 '()))
(equal? (build 100000 '(x)) (build 100000 '(y)))
; expect: #t
; expect: #f
;;; case: deeply nested cars compare
(define (nest n x) (if (= n 0) x (nest (- n 1) (list x))))
(equal? (nest 100000 "a") (nest 100000 "a"))
(equal? (nest 100000 "a") (nest 100000 "b"))
; expect: #t
; expect: #f
