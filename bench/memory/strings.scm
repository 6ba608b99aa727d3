; String growth: twenty rounds, each growing one string by 2,000 appends of
; ten bytes (to 20 KB), so that every allocation is a little larger than the
; last and the freed strings are a little too small for the next.
(define (grow s n) (if (= n 0) s (grow (string-append s "abcdefghij") (- n 1))))
(define (rounds k total)
  (if (= k 0) total (rounds (- k 1) (+ total (string-length (grow "" 2000))))))
(display (rounds 20 0))
(newline)
