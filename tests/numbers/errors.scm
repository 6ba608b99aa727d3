;;; case: isqrt of a negative number
(display 1)
(isqrt -1)
(display 2)
; stdout: '1'
; error: Error: isqrt: negative argument
; status: 1
;;; case: a non-integer argument to +
(+ 1 "a")
; error: Error: +: not an integer: "a"
; status: 1
;;; case: a non-integer argument to a comparison
(< 1 'b)
; error: Error: <: not an integer: b
; status: 1
;;; case: a non-integer argument to a predicate
(zero? "0")
; error: Error: zero?: not an integer: "0"
; status: 1
;;; case: minus needs an argument
(-)
; error: Error: -: missing argument
; status: 1
;;; case: min needs an argument
(min)
; error: Error: min: missing argument
; status: 1
;;; case: a comparison needs two arguments
(= 1)
; error: Error: =: missing argument
; status: 1
;;; case: quotient by zero
(quotient 5 0)
; error: Error: quotient: division by zero
; status: 1
;;; case: slash by zero
(/ 5 0)
; error: Error: /: division by zero
; status: 1
;;; case: remainder by zero
(remainder 5 0)
; error: Error: remainder: division by zero
; status: 1
;;; case: modulo by zero
(modulo 5 0)
; error: Error: modulo: division by zero
; status: 1
;;; case: an improper argument list
(apply * '(2 . 3))
; error: Error: *: not a proper list: (2 . 3)
; status: 1
