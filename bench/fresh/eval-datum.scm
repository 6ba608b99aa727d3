; A datum given to eval on every pass of a loop: each evaluation analyses
; it and then runs it.
(define (sum-evals n)
  (let loop ((i 0) (acc 0))
    (if (= i n)
        acc
        (loop (+ i 1) (+ acc (eval (list '+ i 2)))))))
(display (sum-evals @N@))
(newline)
