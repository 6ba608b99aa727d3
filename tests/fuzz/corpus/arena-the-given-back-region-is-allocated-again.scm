(define s0 0)
(define after (begin (with-arena (lambda () (set! s0 (heap-snapshot)) (list 1 2 3) 0)) (heap-snapshot)))
(= s0 after)
