; The same recursions as caught.scm, returning instead of raising: the cost
; of the recursion alone.
(define args (cdr (command-line)))
(define count (string->number (car args)))
(define depth (string->number (cadr args)))
(define (deep n) (if (= n 0) 0 (+ 1 (deep (- n 1)))))
(define (try) (deep depth))
(define (loop i) (when (< i count) (try) (loop (+ i 1))))
(loop 0)
