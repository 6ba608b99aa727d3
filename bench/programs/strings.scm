; String building: numbers turned into text and joined, substrings taken.
(define (build i n s)
  (if (= i n) s
      (build (+ i 1) n (string-append (substring s 0 (if (< (string-length s) 200) (string-length s) 200))
                                      (number->string i)))))
(define (round k acc)
  (if (= k 0) acc (round (- k 1) (+ acc (string-length (build 0 2000 ""))))))
(display (round 40 0))
(newline)
