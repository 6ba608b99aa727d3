(write (list (make-vector 3 0) (make-vector 0 'x)))
(define v (make-vector 2 (list 1)))
(write (eq? (vector-ref v 0) (vector-ref v 1)))
