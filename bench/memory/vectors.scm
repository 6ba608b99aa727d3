; Mixed sizes: vectors of random lengths from 1 to 5,000 elements, a ring of
; 64 of them live, interleaved with pair churn. Prints the sum of the lengths.
(random-seed! 7)
(define ring (make-vector 64 #f))
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(define (run i total)
  (if (= i 0)
      total
      (let ((v (make-vector (+ 1 (random-int 5000)) i)))
        (vector-set! ring (modulo i 64) v)
        (churn (random-int 200))
        (run (- i 1) (+ total (vector-length v))))))
(display (run 20000 0))
(newline)
