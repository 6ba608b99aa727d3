(define-macro (m x) x)
(let ((m car)) (m '(1 2)))
(let ((m 5)) m)
