; A list built by non-tail recursion N deep: every level keeps its frame
; until the list is built on the way back.
(phase "start")
(define (build n) (if (= n 0) '() (cons n (build (- n 1)))))
(define l (build @N@))
(phase "build")
(display (list (length l) (car l)))
(newline)
