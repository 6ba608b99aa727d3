; Closures: counters with captured state changed by set!, composition,
; and procedures passed as values.
(define (make-counter step)
  (let ((n 0)) (lambda () (set! n (+ n step)) n)))
(define (compose f g) (lambda (x) (f (g x))))
(define (add k) (lambda (x) (+ x k)))
(define inc2 (compose (add 1) (add 1)))
(define (run c i acc)
  (if (= i 0) acc (run c (- i 1) (+ acc (inc2 (c))))))
(define (repeat k acc)
  (if (= k 0) acc (repeat (- k 1) (modulo (+ acc (run (make-counter k) 10000 0)) 1000000007))))
(display (repeat 100 0))
(newline)
