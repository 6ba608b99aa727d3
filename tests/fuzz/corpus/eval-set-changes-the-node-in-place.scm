(define x 1)
(define (f) x)
(set! x 5)
(f)
