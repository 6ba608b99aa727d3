(define-macro (my-if c a b) (list 'cond (list c a) (list 'else b)))
(my-if #f 1 2)
(my-if #t 1 (display 9))
