(define x 1)
(define (f) x)
(define x 2)
(f)
x
(set! x 3)
x
(f)
