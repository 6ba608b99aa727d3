(list (equal? "ab" "ab") (equal? "ab" "abc") (equal? "abc" "abd") (equal? "" ""))
(equal? (string-ref "abc" 0) "a")
(eqv? (string-ref "a" 0) (string-ref "a" 0))
