; String scanning: count the words and sum the character codes of a long
; text, character by character.
(define (make-text n s) (if (= n 0) s (make-text (- n 1) (string-append s "lorem ipsum dolor sit amet, consectetur "))))
(define text (make-text 2000 ""))
(define (scan s i n words sum in-word)
  (if (= i n) (+ (* words 1000000) (modulo sum 1000000))
      (let ((c (char->integer (string-ref s i))))
        (if (= c 32)
            (scan s (+ i 1) n words (+ sum c) #f)
            (scan s (+ i 1) n (if in-word words (+ words 1)) (+ sum c) #t)))))
(define (repeat k acc)
  (if (= k 0) acc (repeat (- k 1) (+ acc (scan text 0 (string-length text) 0 0 #f)))))
(display (repeat 10 0))
(newline)
