; Association lists: build a list of 400 entries, look every key up,
; repeated.
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (cons n (* n n)) acc))))
(define table (build 400 '()))
(define (sum-lookups k acc)
  (if (= k 0) acc (sum-lookups (- k 1) (+ acc (cdr (assoc k table))))))
(define (repeat n acc)
  (if (= n 0) acc (repeat (- n 1) (modulo (+ acc (sum-lookups 400 0)) 1000000007))))
(display (repeat 1000 0))
(newline)
