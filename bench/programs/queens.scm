; All solutions of the eight queens puzzle, counted, repeated: list
; building and short recursive tests.
(define (ok? row dist placed)
  (if (null? placed) #t
      (and (not (= (car placed) (+ row dist)))
           (not (= (car placed) (- row dist)))
           (not (= (car placed) row))
           (ok? row (+ dist 1) (cdr placed)))))
(define (try-rows n row placed k)
  (if (> row n) 0
      (+ (if (ok? row 1 placed) (place n (cons row placed) (- k 1)) 0)
         (try-rows n (+ row 1) placed k))))
(define (place n placed k)
  (if (= k 0) 1 (try-rows n 1 placed k)))
(define (queens n) (place n '() n))
(define (repeat i acc) (if (= i 0) acc (repeat (- i 1) (+ acc (queens 8)))))
(display (repeat 10 0))
(newline)
