;; The interactive mode on a terminal. With 'screen:' the expected output is
;; everything the terminal shows: the editor moves back over what it drew
;; (ESC [ N D, N columns left), writes the prompt and the visible part of the
;; line, and erases the rest of the row (ESC [ 0 K), after every key except a
;; character typed at the end of a line that still fits. Program output comes
;; with the terminal's own newline translation ("\r\n").
;;; case: -i on a terminal: Up brings back the last line, Left, Right, Home and End move the cursor
; tty
; screen: 40
; args: -i
; stdin: '(+ 1 2)\n\x1b[A\n(list 1 3)\x1b[D\x1b[D2 \n1 2)\x1b[H(list \x1b[F\n\x1b[A\x1b[A\x1b[B\x1bOH\x1b[3~\x1bOF\x01(\x1b[4~\x02\x02\x06 3\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 2)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (+ 1 2)\x1b[0K\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(list 1 3)\x1b[18Dvesker> (list 1 3)\x1b[0K\x1b[1D\x1b[17Dvesker> (list 1 3)\x1b[0K\x1b[2D\x1b[16Dvesker> (list 1 23)\x1b[0K\x1b[2D\x1b[17Dvesker> (list 1 2 3)\x1b[0K\x1b[2D\x1b[18Dvesker> (list 1 2 3)\x1b[0K\r\n\x1b[?2004l'
; stdout: '(1 2 3)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K1 2)\x1b[12Dvesker> 1 2)\x1b[0K\x1b[4D\x1b[8Dvesker> (1 2)\x1b[0K\x1b[4D\x1b[9Dvesker> (l1 2)\x1b[0K\x1b[4D\x1b[10Dvesker> (li1 2)\x1b[0K\x1b[4D\x1b[11Dvesker> (lis1 2)\x1b[0K\x1b[4D\x1b[12Dvesker> (list1 2)\x1b[0K\x1b[4D\x1b[13Dvesker> (list 1 2)\x1b[0K\x1b[4D\x1b[14Dvesker> (list 1 2)\x1b[0K\r\n\x1b[?2004l'
; stdout: '(1 2)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (list 1 2)\x1b[0K\x1b[18Dvesker> (list 1 2 3)\x1b[0K\x1b[20Dvesker> (list 1 2)\x1b[0K\x1b[18Dvesker> (list 1 2)\x1b[0K\x1b[10D\x1b[8Dvesker> list 1 2)\x1b[0K\x1b[9D\x1b[8Dvesker> list 1 2)\x1b[0K\x1b[17Dvesker> list 1 2)\x1b[0K\x1b[9D\x1b[8Dvesker> (list 1 2)\x1b[0K\x1b[9D\x1b[9Dvesker> (list 1 2)\x1b[0K\x1b[18Dvesker> (list 1 2)\x1b[0K\x1b[1D\x1b[17Dvesker> (list 1 2)\x1b[0K\x1b[2D\x1b[16Dvesker> (list 1 2)\x1b[0K\x1b[1D\x1b[17Dvesker> (list 1 2 )\x1b[0K\x1b[1D\x1b[18Dvesker> (list 1 2 3)\x1b[0K\x1b[1D\x1b[19Dvesker> (list 1 2 3)\x1b[0K\r\n\x1b[?2004l'
; stdout: '(1 2 3)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Backspace, Delete, Ctrl-D inside a line, Ctrl-K, Ctrl-U and Ctrl-W delete
; tty
; screen: 40
; args: -i
; stdin: 'garbage\x01\x0b(+ 1 1)\njunk\x15 7\n(+ 1 junk\x172)\n(+ 1 22\x7f)\n(+ 1 23)\x1b[D\x1b[D\x1b[3~\n(+ 1 23)\x02\x02\x04\x084\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0Kgarbage\x1b[15Dvesker> garbage\x1b[0K\x1b[7D\x1b[8Dvesker> \x1b[0K(+ 1 1)\r\n\x1b[?2004l'
; stdout: '2\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0Kjunk\x1b[12Dvesker> \x1b[0K 7\r\n\x1b[?2004l'
; stdout: '7\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 junk\x1b[17Dvesker> (+ 1 \x1b[0K2)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 22\x1b[15Dvesker> (+ 1 2\x1b[0K)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 23)\x1b[16Dvesker> (+ 1 23)\x1b[0K\x1b[1D\x1b[15Dvesker> (+ 1 23)\x1b[0K\x1b[2D\x1b[14Dvesker> (+ 1 2)\x1b[0K\x1b[1D\x1b[14Dvesker> (+ 1 2)\x1b[0K\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 1 23)\x1b[16Dvesker> (+ 1 23)\x1b[0K\x1b[1D\x1b[15Dvesker> (+ 1 23)\x1b[0K\x1b[2D\x1b[14Dvesker> (+ 1 2)\x1b[0K\x1b[1D\x1b[14Dvesker> (+ 1 )\x1b[0K\x1b[1D\x1b[13Dvesker> (+ 1 4)\x1b[0K\x1b[1D\x1b[14Dvesker> (+ 1 4)\x1b[0K\r\n\x1b[?2004l'
; stdout: '5\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a datum over several lines, and an error that keeps the earlier definitions
; tty
; screen: 40
; args: -i
; stdin: '(define (f x)\n  (* x 2))\n(f 21)\n(define y 7)\n(car (quote ()))\ny\n(f y)\n\x04'
; error: Error: car: not a pair: ()
; error:   while evaluating the form at <stdin>:5
; stdout: '\x1b[?2004hvesker> \x1b[0K(define (f x)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004h   ...  \x1b[0K  (* x 2))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(f 21)\r\n\x1b[?2004l'
; stdout: '42\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define y 7)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(car (quote ()))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0Ky\r\n\x1b[?2004l'
; stdout: '7\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(f y)\r\n\x1b[?2004l'
; stdout: '14\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Ctrl-C stops an evaluation, clears a line, and drops a datum begun on earlier lines
; tty
; screen: 40
; args: -i
; stdin: '(define n 1)\n(let loop () (loop))\n\x03(+ n 2)\njunk\x03(+ 2 2)\n(list 1\n\x035\n\x04'
; error: Error: interrupted
; error:   while evaluating the form at <stdin>:2
; error:   in loop, called at <stdin>:2
; stdout: '\x1b[?2004hvesker> \x1b[0K(define n 1)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(let loop () (loop))\r\n\x1b[?2004l'
; stdout: '^C\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ n 2)\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0Kjunk^C\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ 2 2)\r\n\x1b[?2004l'
; stdout: '4\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(list 1\r\n\x1b[?2004l'
; stdout: '\x1b[?2004h   ...  \x1b[0K^C\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K5\r\n\x1b[?2004l'
; stdout: '5\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Ctrl-D on an empty line ends the session with status 0, inside a datum without evaluating it
; tty
; screen: 40
; args: -i
; stdin: '(define z 3)\nz\n(display z\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define z 3)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0Kz\r\n\x1b[?2004l'
; stdout: '3\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display z\r\n\x1b[?2004l'
; stdout: '\x1b[?2004h   ...  \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: the history file's lines come back with Up, and new lines are added to it
; tty
; screen: 80
; args: -i
; setup: printf '(define old 41)\n' > .vesker_history
; stdin: '\x1b[A\n(+ old 1)\n(display (file->string ".vesker_history"))\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (define old 41)\x1b[0K\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ old 1)\r\n\x1b[?2004l'
; stdout: '42\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display (file->string ".vesker_history"))\r\n\x1b[?2004l'
; stdout: '(define old 41)\r\n'
; stdout: '(+ old 1)\r\n'
; stdout: '(display (file->string ".vesker_history"))\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a history file that is a directory is ignored
; tty
; screen: 40
; args: -i
; setup: mkdir .vesker_history
; stdin: '\x1b[A1\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> \x1b[0K1\r\n\x1b[?2004l'
; stdout: '1\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: of a huge history file only the last 1000 lines are kept
; tty
; screen: 200
; args: -i
; setup: seq 1 200000 | sed 's/.*/(define h &)/' > .vesker_history
; stdin: '\x1b[A\nh\n(define p (spawn-process-stdio "/bin/sh" (list "-c" "wc -l < .vesker_history; head -1 .vesker_history")))\n(display (read-line (cdr p)))\n(display (read-line (cdr p)))\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (define h 200000)\x1b[0K\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0Kh\r\n\x1b[?2004l'
; stdout: '200000\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define p (spawn-process-stdio "/bin/sh" (list "-c" "wc -l < .vesker_history; head -1 .vesker_history")))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display (read-line (cdr p)))\r\n\x1b[?2004l'
; stdout: '1002\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K(display (read-line (cdr p)))\r\n\x1b[?2004l'
; stdout: '(define h 199001)\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a line longer than the terminal wraps onto more rows and is edited where the cursor is
; tty
; screen: 20
; args: -i
; stdin: '(list 1 2 3 4 5 6 7 8 9 10)\x01\x06\x06\x06\x06\x06\x060 \x1b[F\x7f 11)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(list 1 2 3\x1b[19Dvesker> (list 1 2 3  \x1b[0J\r4 5 6 7 8 9 10)\x1b[1A\x1b[15Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[7D\x1b[8Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[6D\x1b[9Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[5D\x1b[10Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[4D\x1b[11Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[3D\x1b[12Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[2D\x1b[13Dvesker> (list 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[1D\x1b[14Dvesker> (list 01 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[1D\x1b[15Dvesker> (list 0 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[1D\x1b[16Dvesker> (list 0 1 2 3 4 5 6 7 8 9 10)\x1b[0J\x1b[1A\x1b[17Dvesker> (list 0 1 2 3 4 5 6 7 8 9 10\x1b[0J 11\x1b[1A\x1b[19Dvesker> (list 0 1 2 3 4 5 6 7 8 9 10 11) \x1b[0J\r\x1b[2Avesker> (list 0 1 2 3 4 5 6 7 8 9 10 11)\r\n'
; stdout: '\x1b[0J\x1b[?2004l'
; stdout: '(0 1 2 3 4 5 6 7 8 9 10 11)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: bytes that are not UTF-8 are kept, and a UTF-8 character is one step for the cursor
; tty
; screen: 40
; args: -i
; stdin: '(display "\xc3\xa9")\x1b[D\x1b[D\x1b[Dx\n(string-length "\xff\xfe")\x1b[D\x1b[D\x1b[D\x7f\n(display "\xff")\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display "\xc3\xa9")\x1b[21Dvesker> (display "\xc3\xa9")\x1b[0K\x1b[1D\x1b[20Dvesker> (display "\xc3\xa9")\x1b[0K\x1b[2D\x1b[19Dvesker> (display "\xc3\xa9")\x1b[0K\x1b[3D\x1b[18Dvesker> (display "x\xc3\xa9")\x1b[0K\x1b[3D\x1b[19Dvesker> (display "x\xc3\xa9")\x1b[0K\r\n\x1b[?2004l'
; stdout: 'x\xc3\xa9\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K(string-length "\xff\xfe")\x1b[28Dvesker> (string-length "\xff\xfe")\x1b[0K\x1b[1D\x1b[27Dvesker> (string-length "\xff\xfe")\x1b[0K\x1b[2D\x1b[26Dvesker> (string-length "\xff\xfe")\x1b[0K\x1b[3D\x1b[25Dvesker> (string-length "\xfe")\x1b[0K\x1b[3D\x1b[24Dvesker> (string-length "\xfe")\x1b[0K\r\n\x1b[?2004l'
; stdout: '1\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display "\xff")\r\n\x1b[?2004l'
; stdout: '\xff\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a wide character takes two columns, and goes to the next row when one is left
; tty
; screen: 20
; args: -i
; stdin: '(display "x\xe6\x97\xa5\xe6\x9c\xac")\x1b[D\x1b[D\x1b[D\x1b[DY\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display "x\x1b[19Dvesker> (display "x\xe6 \x1b[0J\r\x1b[1Avesker> (display "x\xe6\x97 \x1b[0J\r\x1b[1Avesker> (display "x\xe6\x97\xa5\x1b[0J\xe6\x9c\xac")\x1b[1A\x1b[6Dvesker> (display "x\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\x1b[1D\x1b[1A\x1b[5Dvesker> (display "x\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\x1b[2D\x1b[1A\x1b[4Dvesker> (display "x\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\x1b[4D\x1b[1A\x1b[2Dvesker> (display "x\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\x1b[1A\x1b[13C\x1b[19Dvesker> (display "xY\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\x1b[6D\x1b[1Avesker> (display "xY\xe6\x97\xa5\xe6\x9c\xac")\x1b[0J\r\n\x1b[?2004l'
; stdout: 'xY\xe6\x97\xa5\xe6\x9c\xac\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i with standard input a terminal but standard output not: no editing, the prompt, recovery, Ctrl-C
; tty
; args: -i
; stdin: '(define n 5)\n(car 1)\n(let loop () (loop))\n\x03n\n\x04'
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:2
; error: Error: interrupted
; error:   while evaluating the form at <stdin>:3
; error:   in loop, called at <stdin>:3
; stdout: 'vesker> vesker> vesker> vesker> 5\n'
; stdout: 'vesker> '
;;; case: -i: Ctrl-C while a builtin waits stops the evaluation once the builtin has returned
; tty
; args: -i
; stdin: '(define s (tcp-listen {port}))\n(begin (tcp-accept s) (display "not reached"))\n\x03(+ 1 1)\n\x04'
; stdout: 'vesker> vesker> vesker> 2\nvesker> '
; error: Error: interrupted
; error:   while evaluating the form at <stdin>:2
;;; case: without -i no signal is handled: Ctrl-C ends the process
; tty
; stdin: '(let loop () (loop))\n\x03'
; stdout: 'vesker> '
; status: -2
;;; case: -i on a terminal: a history file that is a pipe is neither waited for nor written
; tty
; screen: 40
; args: -i
; setup: mkfifo .vesker_history
; stdin: '\x1b[A2\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> \x1b[0K2\r\n\x1b[?2004l'
; stdout: '2\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
; timeout: 10
