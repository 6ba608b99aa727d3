;;; case: dynamic-wind runs before, the thunk and after in order, and gives the thunk's value
(define (say x) (display x) (display " "))
(write (dynamic-wind (lambda () (say 'before)) (lambda () (say 'thunk) 42) (lambda () (say 'after))))
(newline)
; expect: before thunk after 42
;;; case: an error unwinding through dynamic-wind runs after, innermost first, before the handler
(define (say x) (display x) (display " "))
(define (guarded name thunk)
  (dynamic-wind (lambda () (say (list 'in name))) thunk (lambda () (say (list 'out name)))))
(write (with-error-handler
  (lambda (e) (say 'handler) (error-object-message e))
  (lambda () (guarded 'a (lambda () (guarded 'b (lambda () (car 1)) ) (say 'not-reached))))))
(newline)
(write (with-error-handler (lambda (e) (list 'raised e))
  (lambda () (guarded 'c (lambda () (raise 'up))))))
(newline)
; expect: (in a) (in b) (out b) (out a) handler "car: not a pair: 1"
; expect: (in c) (out c) (raised up)
;;; case: an error in after, while an error unwinds, is the one the handler receives
(write (with-error-handler (lambda (e) (error-object-message e))
  (lambda () (dynamic-wind (lambda () #f) (lambda () (car 1)) (lambda () (cdr 2))))))
(newline)
; expect: "cdr: not a pair: 2"
;;; case: after runs outside the thunk: an error there is not the thunk's
(write (with-error-handler (lambda (e) (list 'outer (error-object-message e)))
  (lambda () (dynamic-wind (lambda () #f) (lambda () 'fine) (lambda () (car 3))))))
(newline)
; expect: (outer "car: not a pair: 3")
;;; case: an error in before leaves after uncalled
(write (with-error-handler (lambda (e) (error-object-message e))
  (lambda () (dynamic-wind (lambda () (car 4)) (lambda () (display "thunk")) (lambda () (display "after"))))))
(newline)
; expect: "car: not a pair: 4"
;;; case: with no handler the program ends as it always did, after not run
(dynamic-wind (lambda () (display "before ")) (lambda () (car 5)) (lambda () (display "after")))
; stdout: 'before '
; error: Error: car: not a pair: 5
; status: 1
;;; case: at the prompt an error leaving dynamic-winds runs their after once its message is out
; args: -i --no-backtrace
(dynamic-wind (lambda () (display "in ")) (lambda () (dynamic-wind (lambda () #f) (lambda () (car 6)) (lambda () (display "inner-out ")))) (lambda () (display "outer-out ")))
(display "next")
; stdout: 'in inner-out outer-out next'
; error: Error: car: not a pair: 6
;;; case: at the prompt an error in after goes to the prompt too, and the outer after still runs
; args: -i --no-backtrace
(dynamic-wind (lambda () #f) (lambda () (dynamic-wind (lambda () #f) (lambda () (car 7)) (lambda () (car 8)))) (lambda () (display "outer-out ")))
(display "next")
; stdout: 'outer-out next'
; error: Error: car: not a pair: 7
; error: Error: car: not a pair: 8
;;; case: dynamic-wind takes three procedures
(dynamic-wind (lambda () #f) (lambda () 1) 'after)
; error: Error: dynamic-wind: not a procedure: after
; status: 1
;;; case: dynamic-wind without its after
(dynamic-wind (lambda () #f) (lambda () 1))
; error: Error: dynamic-wind: missing argument
; status: 1
;;; case: -i on a terminal: a handler does not take Ctrl-C, which stops the evaluation and runs the cleanups it leaves
; tty
; args: -i --no-backtrace
; stdin: '(with-error-handler (lambda (e) (display "handler")) (lambda () (dynamic-wind (lambda () #f) (lambda () (let loop () (loop))) (lambda () (display "cleanup")))))\n\x03(+ 1 1)\n\x04'
; stdout: 'vesker> cleanupvesker> 2\nvesker> '
; error: Error: interrupted
;;; case: at a terminal, what the cleanups print after an error's message ends before the prompt's row
; tty
; screen: 80
; screen-stderr
; args: --no-backtrace
; stdin: '(define (c) (display "cleanup"))\n(dynamic-wind (lambda () #f) (lambda () (car 1)) c)\n(+ 1 2)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define (c) (display "cleanup"))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(dynamic-wind (lambda () #f) (lambda () (car 1)) c)\r\n\x1b[?2004l'
; stdout: 'Error: car: not a pair: 1\r\n'
; stdout: 'cleanup\x1b[?2004h\r\nvesker> \x1b[0K(+ 1 2)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
