; Collection time over a large live heap: a list of one million pairs (made by
; one builtin, so that building it collects only once per chunk) and a
; vector of a million elements stay live while (gc-collect) runs ten times;
; prints the average in milliseconds and the live bytes.
(define live (vector->list (make-vector 1000000 0)))
(define big (make-vector 1000000 0))
(gc-collect)
(define (collect-times k)
  (if (> k 0) (begin (gc-collect) (collect-times (- k 1)))))
(define t0 (current-time-ms))
(collect-times 10)
(define t1 (current-time-ms))
(display (list 'ms-per-collection (quotient (- t1 t0) 10) 'live-bytes (cdr (gc-stats))
               'collections (car (gc-stats)) (length live) (vector-length big)))
(newline)
