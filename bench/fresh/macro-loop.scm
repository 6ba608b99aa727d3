; A macro use met on every pass of a loop: each pass expands it anew and
; runs the expansion.
(define-macro (bump! v) (list 'set! v (list '+ v 1)))
(define (count-up n)
  (let loop ((i 0) (acc 0))
    (if (= i n)
        acc
        (begin (bump! acc) (loop (+ i 1) acc)))))
(display (count-up @N@))
(newline)
