; Collector churn: about 100 million short-lived pairs while a ring of 10,000
; pairs stays live. Each turn of the loop allocates 13 pairs (the new ring
; entry and the argument lists of the calls) and one binding node, and drops
; the ring entry it replaces. Prints the collection count and the live bytes.
(define ring (make-vector 10000 #f))
(define (churn n)
  (if (> n 0)
      (begin (vector-set! ring (modulo n 10000) (cons n n))
             (churn (- n 1)))))
(churn 7700000)
(display (gc-stats))
(newline)
