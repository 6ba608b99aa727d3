(define x 5)
(quasiquote (a (unquote x) (unquote-splicing (list 1 2)) b))
`(a ,x ,@(list 1 2) b)
