; String growth: a thousand rounds, each growing one string by 300 appends of
; ten bytes (to 3 KB), so that every request is a little larger than the
; last and the strings just freed are a little too small for the next.
(define (grow s n) (if (= n 0) s (grow (string-append s "abcdefghij") (- n 1))))
(define (rounds k total)
  (if (= k 0) total (rounds (- k 1) (+ total (string-length (grow "" 300))))))
(display (rounds 1000 0))
(newline)
