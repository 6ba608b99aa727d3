(list)
(list 1 2 3)
(define x (list 4 5))
(eq? (apply list x) x)
