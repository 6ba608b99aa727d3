; Hash tables: insert 20,000 integer keys, then look them up, repeated.
(define (fill t i n) (if (< i n) (begin (hash-table-set! t i (* i 3)) (fill t (+ i 1) n))))
(define (probe t i n acc)
  (if (< i n) (probe t (+ i 1) n (+ acc (hash-table-ref/default t (* i 2) 1))) acc))
(define (round k acc)
  (if (= k 0) acc
      (let ((t (make-hash-table)))
        (fill t 0 20000)
        (round (- k 1) (+ acc (probe t 0 20000 0))))))
(display (round 10 0))
(newline)
