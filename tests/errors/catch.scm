;;; case: every kind of error reaches the handler: an error object for errors, the value itself for raise
(define (caught thunk)
  (with-error-handler
    (lambda (e)
      (if (error-object? e)
          (list 'error (error-object-message e) (error-object-irritants e))
          (list 'raised e)))
    thunk))
(define (show thunk) (write (caught thunk)) (newline))
(show (lambda () (car '())))
(show (lambda () (vector-ref (vector 1 2) 5)))
(show (lambda () (car)))
(show (lambda () no-such-variable))
(show (lambda () ((lambda (a b) b) 1)))
(show (lambda () (5 1)))
(show (lambda () (hash-table-ref (make-hash-table) 'k)))
(show (lambda () (isqrt -4)))
(show (lambda () (if)))
(show (lambda () (error "bad request:" "GARBAGE" 42 'sym)))
(show (lambda () (error "plain")))
(show (lambda () (raise 'sym)))
(show (lambda () (raise 0)))
(show (lambda () (raise (list 1 "two"))))
(show (lambda () (raise #f)))
(show (lambda () 'no-error))
(show car)
; expect: (error "car: not a pair: ()" ())
; expect: (error "vector-ref: index out of range: 5" ())
; expect: (error "car: missing argument" ())
; expect: (error "unbound variable: no-such-variable" ())
; expect: (error "unbound variable: b" ())
; expect: (error "not a procedure" ())
; expect: (error "hash-table-ref: missing key" ())
; expect: (error "isqrt: negative argument" ())
; expect: (error "if: malformed form: (if)" ())
; expect: (error "bad request:" ("GARBAGE" 42 sym))
; expect: (error "plain" ())
; expect: (raised sym)
; expect: (raised 0)
; expect: (raised (1 "two"))
; expect: (raised #f)
; expect: no-error
; expect: (error "car: missing argument" ())
;;; case: recursion too deep is caught, and the handler runs with the whole stack again
; only: lite
(define (deep n) (+ 1 (deep (+ n 1))))
(display (with-error-handler (lambda (e) (error-object-message e)) (lambda () (deep 0))))
(newline)
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(display (with-error-handler (lambda (e) (count 100000)) (lambda () (deep 0))))
(newline)
; expect: eval: recursion too deep
; expect: 100000
; timeout: 120
;;; case: error objects: the predicate, the message of error itself, and the irritants as given
(define irritants (list 1 "two" 'three))
(define e (with-error-handler (lambda (e) e) (lambda () (apply error (cons "bad:" irritants)))))
(write (list (error-object? e) (error-object-message e) (error-object-irritants e)))
(newline)
(write (map error-object? (list 1 "s" 'sym '() (list 1) (vector) (make-hash-table) car #f)))
(newline)
(write e)
(newline)
(write (list (equal? e e) (eqv? e e) (vector? e) (pair? e) (procedure? e)))
(newline)
; expect: (#t "bad:" (1 "two" three))
; expect: (#f #f #f #f #f #f #f #f #f)
; expect: #<error-object>
; expect: (#t #t #f #f #f)
;;; case: the inner handler takes an error first; one raised in a handler goes to the next one out
(define (msg e) (if (error-object? e) (error-object-message e) e))
(display (with-error-handler
  (lambda (e) (list 'outer (msg e)))
  (lambda ()
    (list 'inner-result
      (with-error-handler (lambda (e) (list 'inner (msg e))) (lambda () (car 1)))))))
(newline)
(display (with-error-handler
  (lambda (e) (list 'outer (msg e)))
  (lambda ()
    (with-error-handler (lambda (e) (raise (list 'again (msg e)))) (lambda () (raise 'first))))))
(newline)
(display (with-error-handler
  (lambda (e) (list 'outer (msg e)))
  (lambda ()
    (with-error-handler (lambda (e) (vector-ref e 0)) (lambda () (raise 'first))))))
(newline)
(display (with-error-handler (lambda (e) (list 'outer (msg e)))
  (lambda () (with-error-handler (lambda (e) 'not-called) (lambda () 7)) (car 2))))
(newline)
; expect: (inner-result (inner "car: not a pair: 1"))
; expect: (outer (again first))
; expect: (outer "vector-ref: not a vector: first")
; expect: (outer "car: not a pair: 2")
;;; case: an error in the handler with no handler outside ends the program with its own message
(with-error-handler (lambda (e) (car 'in-handler)) (lambda () (car 'in-thunk)))
(display "never")
; error: Error: car: not a pair: in-handler
; status: 1
;;; case: exit in the thunk ends the program with its status; the handler is not called
(with-error-handler (lambda (e) (display "handler")) (lambda () (display "bye") (exit 3)))
; stdout: 'bye'
; status: 3
;;; case: running out of memory is not caught
; only: full gc
; args: --heap-limit=4M
(define (grow l) (grow (cons (make-vector 100 0) l)))
(with-error-handler (lambda (e) (display "handler")) (lambda () (grow '())))
; error: Error: out of memory
; status: 1
;;; case: with-error-handler takes two procedures
(with-error-handler 5 (lambda () 1))
; error: Error: with-error-handler: not a procedure: 5
; status: 1
;;; case: with-error-handler without its thunk
(with-error-handler (lambda (e) e) '(1 2))
; error: Error: with-error-handler: not a procedure: (1 2)
; status: 1
;;; case: with-error-handler without arguments
(with-error-handler)
; error: Error: with-error-handler: missing argument
; status: 1
;;; case: the message of something that is not an error object
(error-object-message "text")
; error: Error: error-object-message: not an error object: "text"
; status: 1
;;; case: the irritants of something that is not an error object
(error-object-irritants 'x)
; error: Error: error-object-irritants: not an error object: x
; status: 1
;;; case: at the prompt an error in a handler goes to the prompt, and later errors find no stale handler
; args: -i --no-backtrace
(with-error-handler (lambda (e) (car 'in-handler)) (lambda () (car 'in-thunk)))
(car 'later)
(with-error-handler (lambda (e) (error-object-message e)) (lambda () (car 'caught)))
; expect: "car: not a pair: caught"
; error: Error: car: not a pair: in-handler
; error: Error: car: not a pair: later
;;; case: at the prompt running out of memory inside a handler's thunk leaves no stale handler
; only: full gc
; args: -i --no-backtrace --heap-limit=4M
(define (grow l) (grow (cons (make-vector 100 0) l)))
(with-error-handler (lambda (e) 'stale) (lambda () (grow '())))
(car 'later)
(display "ok")
; stdout: 'ok'
; error: Error: out of memory
; error: Error: car: not a pair: later
;;; case: a text portal keeps no global that holds an error object, as for procedures
; only: full gc
; setup: $VESKER -e '(define e (with-error-handler (lambda (e) e) (lambda () (car 1)))) (define l (list 1 e)) (define n 5) (portal-save "p")'
(portal-resume "p")
(display n)
(newline)
(display (with-error-handler error-object-message (lambda () l)))
(newline)
; expect: 5
; expect: unbound variable: l
;;; case: a heap image keeps error objects whole
; only: lite
; setup: $VESKER -e '(define e (with-error-handler (lambda (e) e) (lambda () (error "bad:" 1 (list 2 3))))) (define l (list 1 e)) (portal-save "p")'
(portal-resume "p")
(write (list (error-object-message e) (error-object-irritants e) l (eqv? e (cadr l))))
(newline)
; expect: #t
; expect: ("bad:" (1 (2 3)) (1 #<error-object>) #t)
