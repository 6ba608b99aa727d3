(quasiquote (1 . (unquote (+ 1 2))))
`(1 . ,(+ 1 2))
