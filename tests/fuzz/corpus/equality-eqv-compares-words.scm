(list (eqv? 5 5) (eqv? 'a 'a) (eqv? "ab" "ab") (eqv? '() '()) (eqv? car car) (eq? 2 2))
(list (eqv? 5 6) (eqv? car cdr) (eqv? #t #t) (eqv? '(1) '(1)))
(define s "x")
(eqv? s s)
