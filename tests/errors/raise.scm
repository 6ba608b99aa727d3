;;; case: an uncaught error ends the program with its message and each irritant as write shows it
(display "before")
(newline)
(error "bad request:" "GARBAGE" 42 'sym '(1 "two") (vector 3))
(display "never")
; expect: before
; error: Error: bad request: "GARBAGE" 42 sym (1 "two") #(3)
; status: 1
;;; case: an error without irritants shows its message alone
(error "nothing to do")
; error: Error: nothing to do
; status: 1
;;; case: an irritant is cut as the values of every message are
(error "too long:" (make-vector 40 'abcdef) 'next)
; error: Error: too long: #(abcdef abcdef abcdef abcdef abcdef abcdef abcdef abcdef... next
; status: 1
;;; case: an uncaught raise shows the raised value as write shows it
(raise '(bad "x" 1))
; error: Error: raise: (bad "x" 1)
; status: 1
;;; case: an uncaught raise of a string or a number
(raise "oops")
; error: Error: raise: "oops"
; status: 1
;;; case: an error object raised again and not caught reads as the error it was made for
(define e (with-error-handler (lambda (e) e) (lambda () (car '()))))
(define f (with-error-handler (lambda (e) e) (lambda () (error "bad:" 1 "two"))))
(display "caught both")
(newline)
(raise (if (error-object? f) e f))
; expect: caught both
; error: Error: car: not a pair: ()
; status: 1
;;; case: an error made by error, raised again, shows its irritants again
(raise (with-error-handler (lambda (e) e) (lambda () (error "bad:" 1 "two"))))
; error: Error: bad: 1 "two"
; status: 1
;;; case: the message of error must be a string
(error 'who "x")
; error: Error: error: not a string: who
; status: 1
;;; case: error without a message
(error)
; error: Error: error: missing argument
; status: 1
;;; case: raise without a value
(raise)
; error: Error: raise: missing argument
; status: 1
;;; case: at the prompt an uncaught error or raise is reported and the session goes on
; args: -i --no-backtrace
(error "first:" 1)
(raise 'second)
(display "still here")
; stdout: 'still here'
; error: Error: first: 1
; error: Error: raise: second
