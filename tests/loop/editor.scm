;; The line editor of the interactive mode on a terminal (see interactive.scm
;; for how the screen reads): where the prompt comes back, completion, the
;; search through the history, the word keys, entries of several lines.
;;; case: -i on a terminal: a closing parenthesis with nothing open gives the main prompt back
; tty
; screen: 40
; args: -i
; stdin: '(define (sq x) (* x x)))\n)\n(sq 3)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define (sq x) (* x x)))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(sq 3)\r\n\x1b[?2004l'
; stdout: '9\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: after output left without a newline the prompt starts a row of its own
; tty
; screen: 40
; args: -i
; stdin: '(display "x")\n(display "y\\n")\n(begin (newline) (display 7) 8)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display "x")\r\n\x1b[?2004l'
; stdout: 'x\x1b[?2004h\r\n'
; stdout: 'vesker> \x1b[0K(display "y\\n")\r\n\x1b[?2004l'
; stdout: 'y\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(begin (newline) (display 7) 8)\r\n\x1b[?2004l'
; stdout: '\r\n'
; stdout: '78\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Tab completes a global name or a special form, and a second Tab lists the candidates
; tty
; screen: 40
; args: -i
; stdin: '(define (my-long-name) 7)\n(define zz-alpha 1)\n(define zz-beta 2)\n(my-l\t)\n(unl\t#f 5)\n(list zz-\t\tb\t)\n(list 1 \t\'zq\t)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define (my-long-name) 7)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define zz-alpha 1)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define zz-beta 2)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(my-l\x1b[13Dvesker> (my-long-name \x1b[0K)\r\n\x1b[?2004l'
; stdout: '7\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(unl\x1b[12Dvesker> (unless \x1b[0K#f 5)\r\n\x1b[?2004l'
; stdout: '5\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(list zz-\x07\r\n'
; stdout: 'zz-alpha  zz-beta\r\n'
; stdout: 'vesker> (list zz-\x1b[0Kb\x1b[18Dvesker> (list zz-beta \x1b[0K)\r\n\x1b[?2004l'
; stdout: '(2)\r\n'
; stdout: "\x1b[?2004hvesker> \x1b[0K(list 1  'zq\x07)\r\n\x1b[?2004l"
; stdout: '(1 zq)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Tab completes the name of a macro
; only: full
; tty
; screen: 60
; args: -i
; stdin: '(define-macro (twice-of x) (list (quote *) 2 x))\n(twice-o\t21)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define-macro (twice-of x) (list (quote *) 2 x))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(twice-o\x1b[16Dvesker> (twice-of \x1b[0K21)\r\n\x1b[?2004l'
; stdout: '42\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Ctrl-R finds older entries holding the text typed (at once the text of the last search), Ctrl-G gives the line back
; tty
; screen: 60
; args: -i
; stdin: '(define apple 1)\n(define banana 2)\n(+ apple 10)\n\x12app\n\x12\x12\x12\x7f\x12\x1b[F\x7f\x7f20)\napple\n(list \x12zzz\x07banana)\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define apple 1)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define banana 2)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(+ apple 10)\r\n\x1b[?2004l'
; stdout: '11\r\n'
; stdout: "\x1b[?2004hvesker> \x1b[0K\x1b[8D(reverse-i-search)`': \x1b[0K\x1b[22D(reverse-i-search)`a': (+ apple 10)\x1b[0K\x1b[9D\x1b[26D(reverse-i-search)`ap': (+ apple 10)\x1b[0K\x1b[9D\x1b[27D(reverse-i-search)`app': (+ apple 10)\x1b[0K\x1b[9D\x1b[28Dvesker> (+ apple 10)\x1b[0K\r\n\x1b[?2004l"
; stdout: '11\r\n'
; stdout: "\x1b[?2004hvesker> \x1b[0K\x1b[8D(reverse-i-search)`': \x1b[0K\x1b[22D(reverse-i-search)`app': (+ apple 10)\x1b[0K\x1b[9D\x1b[28D(reverse-i-search)`app': (define apple 1)\x1b[0K\x1b[8D\x1b[33D(reverse-i-search)`ap': (+ apple 10)\x1b[0K\x1b[9D\x1b[27D(reverse-i-search)`ap': (define apple 1)\x1b[0K\x1b[8D\x1b[32Dvesker> (define apple 1)\x1b[0K\x1b[24Dvesker> (define apple 1\x1b[0K\x1b[23Dvesker> (define apple \x1b[0K20)\r\n\x1b[?2004l"
; stdout: '\x1b[?2004hvesker> \x1b[0Kapple\r\n\x1b[?2004l'
; stdout: '20\r\n'
; stdout: "\x1b[?2004hvesker> \x1b[0K(list \x1b[14D(reverse-i-search)`': (list \x1b[0K\x1b[28D(failed reverse-i-search)`z': (list \x1b[0K\x1b[36D(failed reverse-i-search)`zz': (list \x1b[0K\x1b[37D(failed reverse-i-search)`zzz': (list \x1b[0K\x1b[38Dvesker> (list \x1b[0Kbanana)\r\n\x1b[?2004l"
; stdout: '(2)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: Alt-b, Alt-f, Ctrl-Left and Ctrl-Right move by words, Alt-d and Alt-Backspace delete them
; tty
; screen: 60
; args: -i
; stdin: '(quote (alpha beta gamma))\x1bb\x1bb\x1bd\x1b[1;5D\x1b[1;5C\x1b\x7f\x1bf z\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(quote (alpha beta gamma))\x1b[34Dvesker> (quote (alpha beta gamma))\x1b[0K\x1b[7D\x1b[27Dvesker> (quote (alpha beta gamma))\x1b[0K\x1b[12D\x1b[22Dvesker> (quote (alpha  gamma))\x1b[0K\x1b[8D\x1b[22Dvesker> (quote (alpha  gamma))\x1b[0K\x1b[14D\x1b[16Dvesker> (quote (alpha  gamma))\x1b[0K\x1b[9D\x1b[21Dvesker> (quote (  gamma))\x1b[0K\x1b[9D\x1b[16Dvesker> (quote (  gamma))\x1b[0K\x1b[2D\x1b[23Dvesker> (quote (  gamma ))\x1b[0K\x1b[2D\x1b[24Dvesker> (quote (  gamma z))\x1b[0K\x1b[2D\x1b[25Dvesker> (quote (  gamma z))\x1b[0K\r\n\x1b[?2004l'
; stdout: '(gamma z)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a datum typed over several lines is one history entry, in memory and in the file
; tty
; screen: 80
; args: -i
; setup: printf '(define old 40)\n' > .vesker_history
; stdin: '(define (f x)\n  (+ x 2))\n\x1b[A\x1b[A\x1b[B\x01\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x7fg\n(g 40)\n(display (file->string ".vesker_history"))\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define (f x)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004h   ...  \x1b[0K  (+ x 2))\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[18Dvesker> (define old 40)\x1b[0J\x1b[23Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[18Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[10D\x1b[8Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[9D\x1b[9Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[8D\x1b[10Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[7D\x1b[11Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[6D\x1b[12Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[5D\x1b[13Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[4D\x1b[14Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[3D\x1b[15Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[2D\x1b[16Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[1D\x1b[17Dvesker> (define (f x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[18Dvesker> (define ( x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[1D\x1b[17Dvesker> (define (g x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\x1b[1A\x1b[18Dvesker> (define (g x)\x1b[0K\r\n'
; stdout: '   ...    (+ x 2))\x1b[0J\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(g 40)\r\n\x1b[?2004l'
; stdout: '42\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K(display (file->string ".vesker_history"))\r\n\x1b[?2004l'
; stdout: '(define old 40)\r\n'
; stdout: '(define (f x)\r  (+ x 2))\r\n'
; stdout: '(define (g x)\r  (+ x 2))\r\n'
; stdout: '(g 40)\r\n'
; stdout: '(display (file->string ".vesker_history"))\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a bracketed paste goes into the line as text, its Tab, line break and escape included
; tty
; screen: 60
; args: -i
; stdin: '\x1b[200~(list 1 2\t3\r (string-length "\x1b[A"))\x1b[201~\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K\x1b[8Dvesker> (list 1 2 3\x1b[0K\r\n'
; stdout: '   ...   (string-length "?[A"))\x1b[0J\r\n\x1b[?2004l'
; stdout: '(1 2 3 3)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
;;; case: -i on a terminal: a paste the terminal does not mark completes nothing inside its line
; tty
; paste
; screen: 60
; args: -i
; stdin: '(define lis-x 4)\n(list 1 2\t3 (quote lis\t))\n\x04'
; stdout: '\x1b[?2004hvesker> \x1b[0K(define lis-x 4)\r\n\x1b[?2004l'
; stdout: '\x1b[?2004hvesker> \x1b[0K(list 1 2 3 (quote lis ))\r\n\x1b[?2004l'
; stdout: '(1 2 3 lis)\r\n'
; stdout: '\x1b[?2004hvesker> \x1b[0K\r\n\x1b[?2004l'
