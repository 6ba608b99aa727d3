(list (null? '()) (null? #f) (null? '(1)))
(list (pair? '(1)) (pair? '()) (pair? (cons 1 2)) (pair? #(1)))
(list (boolean? #t) (boolean? #f) (boolean? '()) (boolean? 0))
