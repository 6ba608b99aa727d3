;; What a message shows of a value: control bytes escaped, so that no
;; message can move the cursor or change the terminal; and the value that a
;; fixed message cannot name, on a line of the backtrace.
;;; case: the control bytes of a value in a message are escaped, the other bytes kept
(define esc (integer->char 27))
(car (string->symbol (string-append "a" esc "[2J" (integer->char 127) (integer->char 9) "\\b")))
; error: Error: car: not a pair: a\x1b[2J\x7f\x09\b
; status: 1
;;; case: an escaped value is cut at 60 bytes of its printed form
(define (repeat s n) (if (= n 0) "" (string-append s (repeat s (- n 1)))))
(car (repeat (integer->char 7) 70))
; error: Error: car: not a pair: "\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07\x07...
; status: 1
;;; case: an unbound name and an empty symbol: the name escaped, the empty value as before
; args: -i
(eval (string->symbol (string-append "x" (integer->char 27) "[1m")))
(car (string->symbol ""))
; error: Error: unbound variable: x\x1b[1m
; error:   while evaluating the form at <stdin>:3
; error:   in eval, called at <stdin>:3
; error: Error: car: not a pair: 
; error:   while evaluating the form at <stdin>:4
;;; case: --backtrace: the names of procedures and files are escaped
; setup: printf '(define (f) (car 1))\n(load (string-append "b" (integer->char 27) "[1m.scm"))\n' > a.scm
; setup: printf '(eval (list (quote define) (list (string->symbol "g\033[2J")) (quote (list (f))))))\n(eval (list (string->symbol "g\033[2J")))\n' > "$(printf 'b\033[1m.scm')"
; args: --backtrace a.scm
; error: Error: car: not a pair: 1
; error:   while evaluating the form at b\x1b[1m.scm:2
; error:   in f, called at b\x1b[1m.scm:1
; error:   in g\x1b[2J
; error:   in eval, called at b\x1b[1m.scm:2
; error:   in load, called at a.scm:2
; status: 1
;;; case: without a backtrace the fixed messages stay as they are
(define t (make-hash-table))
(hash-table-ref t 'absent)
; error: Error: hash-table-ref: missing key
; status: 1
;;; case: without a backtrace "not a procedure" is the fixed message alone
((quote foo) 1)
; error: Error: not a procedure
; status: 1
;;; case: with a backtrace the value called and the missing key follow the fixed messages, cut and escaped
; args: -i
((quote foo) 1)
(5 3)
(define (repeat s n) (if (= n 0) "" (string-append s (repeat s (- n 1)))))
((repeat (integer->char 27) 70))
(define t (make-hash-table))
(hash-table-ref t (string-append "k" (integer->char 10) "ey"))
(hash-table-ref t 'absent)
; error: Error: not a procedure
; error:   the value called: foo
; error:   while evaluating the form at <stdin>:3
; error: Error: not a procedure
; error:   the value called: 5
; error:   while evaluating the form at <stdin>:4
; error: Error: not a procedure
; error:   the value called: "\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b...
; error:   while evaluating the form at <stdin>:6
; error: Error: hash-table-ref: missing key
; error:   the key: "k...
; error:   while evaluating the form at <stdin>:8
; error: Error: hash-table-ref: missing key
; error:   the key: absent
; error:   while evaluating the form at <stdin>:9
