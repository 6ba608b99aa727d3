; Non-tail recursion 100,000 deep, repeated: native stack and list building.
(define (down n) (if (= n 0) '() (cons n (down (- n 1)))))
(define (sum l) (if (null? l) 0 (+ (car l) (sum (cdr l)))))
(define (repeat k acc) (if (= k 0) acc (repeat (- k 1) (+ acc (sum (down 100000))))))
(display (repeat 20 0))
(newline)
