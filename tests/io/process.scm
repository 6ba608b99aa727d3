;;; case: a child's piped standard input and output
(define p (spawn-process-stdio "/bin/cat" '()))
(write (list (port? (car p)) (port? (cdr p))))
(define sent (tcp-send (car p) "hi\n"))
(display "a line\n" (car p))
(close-port (car p))
(write (list (read-line (cdr p)) (read-line (cdr p)) (read-line (cdr p))))
(close-port (cdr p))
(newline)
; expect: (#t #t)("hi" "a line" #f)

;;; case: only the first eight list elements reach the child
(define p (spawn-process-stdio "/bin/sh" '("-c" "echo $0 $# $@" "zero" "1" "2" "3" "4" "5" "6" "7" "8")))
(display (read-line (cdr p)))
(newline)
; expect: zero 5 1 2 3 4 5

;;; case: the child sees an empty environment
(define p (spawn-process-stdio "/bin/sh" '("-c" "echo ${HOME-unset} ${TESTS-unset}")))
(display (read-line (cdr p)))
(newline)
; expect: unset unset

;;; case: the child keeps standard error and the working directory
(define p (spawn-process-stdio "/bin/sh" '("-c" "echo to-stderr >&2; cat data")))
(display (read-line (cdr p)))
(newline)
; setup: echo from-file > data
; expect: from-file
; error: to-stderr

;;; case: a program that cannot be run still gives ports; its output ends at once
(define p (spawn-process-stdio "/no/such/program" '("x")))
(write (list (port? (car p)) (read-line (cdr p)) (tcp-recv (cdr p) 10)))
(newline)
; expect: (#t #f "")

;;; case: the program path is used as given, without a search
(define p (spawn-process-stdio "sh" '("-c" "echo found")))
(write (read-line (cdr p)))
(newline)
; expect: #f

;;; case: an over-long or NUL-holding path or argument gives #f
(write (list (spawn-process-stdio "/bin/sh\0x" '())
             (spawn-process-stdio "/bin/sh" '("-c" "echo a\0b"))
             (spawn-process-stdio "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" '())
             (spawn-process-stdio "/bin/sh" '("-c" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"))))
(newline)
; expect: (#f #f #f #f)

;;; case: descriptors of the child's pipes are all released once both ports are closed
(define a (open-output-file "a"))
(close-port a)
(define p (spawn-process-stdio "/bin/cat" '()))
(close-port (car p))
(close-port (cdr p))
(write (eqv? a (open-output-file "b")))
(newline)
; expect: #t

;;; case: writing to a child that has gone gives #f and the program goes on
(define p (spawn-process-stdio "/bin/sh" '("-c" "exec <&-; exit 0")))
(define gone (read-line (cdr p)))
(write (list (tcp-send (car p) "into the void") (tcp-send (car p) "again")))
(display (car p) (car p))
(newline (car p))
(display " still running")
(newline)
; expect: (#f #f) still running

;;; case: a child argument list that is not a list is a type error
(spawn-process-stdio "/bin/cat" "x")
; error: Error: spawn-process-stdio: not a list: "x"
; status: 1

;;; case: a child argument that is not a string is a type error
(spawn-process-stdio "/bin/cat" '("a" 5))
; error: Error: spawn-process-stdio: not a string: 5
; status: 1

;;; case: the program path must be a string
(spawn-process-stdio 'cat '())
; error: Error: spawn-process-stdio: not a string: cat
; status: 1

;;; case: current-time-ms is the Unix time in milliseconds and ignores arguments
; setup: python3 -c "import time; print(int(time.time() * 1000))" > before
(define before (read-from-string (file->string "before")))
(define now (current-time-ms 1 2 3))
(write (list (integer? now) (<= before now) (< (- now before) 60000)))
(newline)
; expect: (#t #t #t)

;;; case: children that end leave no zombie behind
(define (spawn-many n)
  (if (> n 0)
      (let ((p (spawn-process-stdio "/bin/true" '())))
        (close-port (car p))
        (read-line (cdr p))
        (close-port (cdr p))
        (spawn-many (- n 1)))))
(spawn-many 200)
(define zombies
  (spawn-process-stdio "/bin/sh"
    '("-c" "n=0; for c in $(cat /proc/$PPID/task/*/children); do grep -qs '^State:.Z' /proc/$c/status && n=$((n+1)); done; echo $n")))
(display (read-line (cdr zombies)))
(newline)
; expect: 0

;;; case: a second child does not hold the first child's input open
; timeout: 10
(define a (spawn-process-stdio "/bin/cat" '()))
(define b (spawn-process-stdio "/bin/cat" '()))
(define sent (tcp-send (car a) "to a\n"))
(close-port (car a))
(write (list (read-line (cdr a)) (read-line (cdr a))))
(newline)
; expect: ("to a" #f)

;;; case: a child does not keep the interpreter's listening port bound
(define l (tcp-listen {port}))
(define child (spawn-process-stdio "/bin/sh" '("-c" "echo started; exec cat")))
(define started (read-line (cdr child)))
(tcp-close l)
(write (port? (tcp-listen {port})))
(newline)
; expect: #t
