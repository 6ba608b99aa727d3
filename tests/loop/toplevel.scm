;;; case: a definition prints nothing, a value prints with a newline
(define x 5)
x
; expect: 5
;;; case: zero is a datum like any other
0
; expect: 0
;;; case: void results are not printed
(if #f #f)
(define y)
y
;;; case: empty input exits quietly
;;; case: unbound variable ends the process
foo
1
; error: Error: unbound variable: foo
; status: 1
