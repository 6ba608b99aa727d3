; Pair churn small enough to count instructions under callgrind: 300,000
; turns of the collector churn loop (about 4 million short-lived pairs and
; binding nodes) with a ring of 10,000 pairs live.
(define ring (make-vector 10000 #f))
(define (churn n)
  (if (> n 0)
      (begin (vector-set! ring (modulo n 10000) (cons n n))
             (churn (- n 1)))))
(churn 300000)
(display (car (vector-ref ring 1)))
(newline)
