;;; case: an error in a nested load comes back to the reader of the handler's file, which goes on
; run: file
; args: {case}
; setup: printf '(display "b1 ")\n(car 1)\n(display "b2 ")\n' > b.scm
; setup: printf '(display "a1 ")\n(display (with-error-handler (lambda (e) (error-object-message e)) (lambda () (load "b.scm"))))\n(display " a2 ")\n(car 9)\n' > a.scm
(load "a.scm")
; stdout: 'a1 b1 car: not a pair: 1 a2 '
; error: Error: car: not a pair: 9
; status: 1
;;; case: after errors caught in loads the backtrace still names the right lines, and every copy is released
; args: --backtrace
; setup: printf '(display "b1 ")\n\n(car 1)\n' > b.scm
; setup: printf '(define (try) (with-error-handler (lambda (e) (display "caught ")) (lambda () (load "b.scm"))))\n(try)\n(try)\n\n(car 9)\n' > a.scm
(define p (spawn-process-stdio "/bin/sh" (list "-c" "grep -c b.scm /proc/$PPID/maps")))
(with-error-handler (lambda (e) (error-object-message e)) (lambda () (load "a.scm")))
(display (read-line (cdr p)))
(newline)
(load "a.scm")
; stdout: 'b1 caught b1 caught "car: not a pair: 9"\n0\nb1 caught b1 caught '
; error: Error: car: not a pair: 9
; error:   while evaluating the form at a.scm:5
; error:   in load, called at <stdin>:9
; status: 1
;;; case: an error in read-from-string comes back to the text being read
(define (repeat s n) (if (= n 0) "" (string-append s (repeat s (- n 1)))))
(display (with-error-handler (lambda (e) (error-object-message e))
  (lambda () (read-from-string (string-append "(1 \"" (repeat "abcdefghij" 500))))))
(newline)
(display "read on")
(newline)
; expect: scheme_read: string literal exceeds 4080-byte buffer
; expect: read on
;;; case: an error while printing to a port sends later output to standard output again
(define p (open-output-file "o.txt"))
(define v (make-vector 2 0))
(vector-set! v 1 v)
(display (with-error-handler (lambda (e) (error-object-message e)) (lambda () (display v p))))
(newline)
(display "after")
(newline)
(close-port p)
(write (file->string "o.txt"))
(newline)
; expect: write: circular structure
; expect: after
; expect: "#(0 "
;;; case: an arena the error leaves open is closed and counted as kept; one around the handler goes on
; only: full gc
(define (count-of) (list (list-ref (arena-stats) 0) (list-ref (arena-stats) 1) (list-ref (arena-stats) 2)))
(display (with-error-handler (lambda (e) (error-object-message e))
  (lambda () (with-arena (lambda () (list 1 2) (with-arena (lambda () (car 1))))))))
(newline)
(display (count-of))
(newline)
(display (with-arena (lambda () (with-error-handler (lambda (e) 5) (lambda () (car 1))))))
(newline)
(display (count-of))
(newline)
(define kept (with-arena (lambda () (list 1 2))))
(gc-collect)
(display kept)
(newline)
; expect: car: not a pair: 1
; expect: (2 0 2)
; expect: 5
; expect: (3 1 2)
; expect: (1 2)
;;; case: the caller's locals and frames are whole after an error caught deep below them
(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))
(define (f n)
  (if (= n 0)
      (with-error-handler (lambda (e) 100) (lambda () (deep 1000)))
      (+ 1 (f (- n 1)))))
(display (f 1000))
(newline)
(display (let ((a 1) (b 2)) (+ a b (with-error-handler (lambda (e) 10) (lambda () (deep 1000))) a b)))
(newline)
(display (map (lambda (x) (with-error-handler (lambda (e) (list 'bad x)) (lambda () (+ x 1)))) '(1 a 3)))
(newline)
; expect: 1100
; expect: 16
; expect: (2 (bad a) 4)
;;; case: ten thousand errors caught deep in a recursion leave the heap as it was (give or take a stray word the stack scan sees)
; only: full gc
(define a 0)
(define b 0)
(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))
(define (try) (with-error-handler (lambda (e) (error-object-message e)) (lambda () (deep 1000))))
(define (loop i) (when (< i 10000) (try) (loop (+ i 1))))
(loop 0)
(gc-collect)
(set! a (cdr (gc-stats)))
(loop 0)
(gc-collect)
(set! b (cdr (gc-stats)))
(display (< (- b a) 1024))
(newline)
; expect: #t
; timeout: 120
;;; case: ten thousand errors caught deep in a recursion, each in a frame of its own, then ordinary work
(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))
(define (try i) (with-error-handler (lambda (e) 1) (lambda () (deep 1000))))
(define (loop i total) (if (= i 10000) total (loop (+ i 1) (+ total (try i)))))
(display (loop 0 0))
(newline)
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(display (count 100000))
(newline)
; expect: 10000
; expect: 100000
; timeout: 120
;;; case: a server answers a malformed request with an error and goes on serving
(define listener (tcp-listen {port}))
(define (request-number request) (string->number (substring request 5 7)))
(define (respond request)
  (string-append "200 " (number->string (+ (request-number request) 1)) "\r\n"))
(define (serve-one)
  (let ((conn (tcp-accept listener)))
    (tcp-send conn
      (with-error-handler
        (lambda (e) (string-append "400 " (error-object-message e) "\r\n"))
        (lambda () (respond (tcp-recv conn 1000)))))
    (tcp-close conn)))
(define (ask text)
  (let ((c (tcp-connect "127.0.0.1" {port})))
    (tcp-send c text)
    (serve-one)
    (let ((answer (tcp-recv c 1000)))
      (tcp-close c)
      answer)))
(display (ask "GET /41 HTTP/1.0\r\n\r\n"))
(display (ask "GARBAGE\r\n\r\n"))
(display (ask "GET /10 HTTP/1.0\r\n\r\n"))
; stdout: '200 42\r\n400 +: not an integer: #f\r\n200 11\r\n'
;;; case: handlers deep in a recursion, where evaluations wait on the frame stack, give back to the right caller
(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))
(define (f n) (if (= n 0) (with-error-handler (lambda (e) 100) (lambda () (deep 50000))) (+ 1 (f (- n 1)))))
(display (f 100000))
(newline)
(define (g n)
  (if (= n 0)
      0
      (+ (with-error-handler (lambda (e) 1) (lambda () (if (= 0 (remainder n 3)) (deep 10) 0)))
         (g (- n 1)))))
(display (g 100000))
(newline)
; expect: 100100
; expect: 33333
; timeout: 120
