;; Which loop runs: at a terminal on both ends the interactive one, as with
;; -i; with standard input or output redirected, or with --plain, -e, a file
;; or --, the plain loop of every day (see terminal.scm and interactive.scm
;; for how the screen reads).
;;; case: at a terminal on both ends the interactive mode runs without -i: an error keeps the definitions
; tty
; screen: 40
; stdin: '(define kept 5)\n(car 1)\nkept\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define kept 5)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(car 1)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0Kkept\r\n\x1b[?2004l'
; stdout: '5\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:2
;;; case: with standard input redirected the plain loop runs, and its first error ends it
; screen: 40
(define kept 5)
kept
(car 1)
kept
; stdout: '5\r\n'
; error: Error: car: not a pair: 1
; status: 1
;;; case: with standard output redirected the plain loop runs, with its prompt
; tty
; stdin: '(define kept 5)\n(car 1)\nkept\n\x04'
; stdout: 'vesker> vesker> '
; error: Error: car: not a pair: 1
; status: 1
;;; case: --plain at a terminal on both ends is the plain loop
; tty
; screen: 40
; args: --plain
; stdin: '(define kept 5)\n(car 1)\nkept\n\x04'
; stdout: 'vesker> (define kept 5)\r\n'
; stdout: 'vesker> (car 1)\r\n'
; error: Error: car: not a pair: 1
; status: 1
;;; case: -e at a terminal runs its text and ends, without a prompt
; tty
; screen: 40
; args: -e '(display (read-line (current-input-port)))'
; stdin: 'typed\n'
; stdout: 'typed\r\ntyped'
;;; case: -- at a terminal is the plain loop, the arguments after it the program's
; tty
; screen: 40
; args: -- extra
; stdin: '(cadr (command-line))\n(car 1)\n\x04'
; stdout: 'vesker> (cadr (command-line))\r\n'
; stdout: '"extra"\r\n'
; stdout: 'vesker> (car 1)\r\n'
; error: Error: car: not a pair: 1
; status: 1
;;; case: a file at a terminal is loaded and the program ends, without a prompt
; tty
; screen: 40
; setup: printf '(display (read-line (current-input-port)))' > f.scm
; args: f.scm
; stdin: 'typed\n'
; stdout: 'typed\r\ntyped'
;;; case: Ctrl-C during an evaluation: the message starts a row of its own after the echoed ^C
; tty
; screen: 40
; screen-stderr
; stdin: '(let loop () (loop))\n\x03(+ 1 2)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(let loop () (loop))\r\n\x1b[?2004l'
; stdout: '^C\r\n'
; stdout: 'Error: interrupted\r\n'
; stdout: '  while evaluating the form at <stdin>:1\r\n'
; stdout: '  in loop, called at <stdin>:1\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 2)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
