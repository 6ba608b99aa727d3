;;; case: the arguments after a #! script are its own, options and -- included
; setup: printf '#!/usr/bin/env vesker-full\n(write (command-line))\n' > s.scm
; args: s.scm a --version -i --heap-limit=x -- "b c" -e
(display "not read")
; stdout: '("s.scm" "a" "--version" "-i" "--heap-limit=x" "--" "b c" "-e")'

;;; case: a #! script run by the system gets its arguments
; setup: printf '#!%s\n(write (cdr (command-line)))\n' "$VESKER" > s.scm
; setup: chmod +x s.scm && ./s.scm x "y z" > direct.txt
(display (file->string "direct.txt"))
; stdout: '("x" "y z")'

;;; case: a #! script read through a FIFO gets its arguments too
; setup: mkfifo p && (timeout 20 sh -c "printf '#!x\n(write (command-line))' > p" &)
; args: p one two
; stdout: '("p" "one" "two")'

;;; case: -- ends the files; command-line lists the first file, then what follows --
; setup: printf '(display "a ")' > a.scm; printf '(write (command-line))' > b.scm
; args: a.scm b.scm -- x c.scm -e
; stdout: 'a ("a.scm" "x" "c.scm" "-e")'

;;; case: a first file without #! leaves the arguments after it files to load
; setup: printf '(display "a ")' > a.scm; printf '(write (command-line))' > b.scm
; args: a.scm b.scm
; stdout: 'a ("a.scm")'

;;; case: without a file, command-line gives the program's name, then what follows --
; args: -- x "y z"
(write (cdr (command-line)))
(write (string? (car (command-line))))
(newline)
(write (length (command-line)))
; stdout: '("x" "y z")#t\n3'

;;; case: without a file or --, command-line is the program's name alone
(write (map string? (command-line)))
; stdout: '(#t)'

;;; case: an argument list of 100,000 strings
; setup: "$VESKER" -e '(write (length (command-line))) (write (car (reverse (command-line))))' -- $(seq 100000) > n.txt
(display (file->string "n.txt"))
; stdout: '100001"100000"'

;;; case: -e runs in turn with the files, prints nothing of its own and ends
; setup: printf '(display 2)' > a.scm
; args: -e '(display 1)' a.scm -e '(display 3) (display 4) (+ 5 6)'
(display "not read")
; stdout: '1234'

;;; case: -e sees the arguments after --, with the first file's name
; setup: printf '(define x 1)' > a.scm
; args: a.scm -e '(write (list x (command-line)))' -- q
; stdout: '(1 ("a.scm" "q"))'

;;; case: with -i the loop reads standard input after -e
; args: -e '(define x 5)' -i
x
; expect: 5

;;; case: -e without its text is an error before anything runs
; setup: printf '(display "loaded")' > a.scm
; args: a.scm -e
; error: Error: -e: expected -e EXPR
; status: 1

;;; case: -e whose text leaves a list open evaluates what comes before it only
; args: -e '(display 1) (display 2'
; stdout: '1'
; error: Error: -e: line 1: unclosed list
; status: 1

;;; case: the line of an open list in an -e text of several lines
; setup: "$VESKER" -e "$(printf '(display 1)\n(display\n 2')" > out.txt 2>&1; echo " $?" >> out.txt
(display (file->string "out.txt"))
; expect: 1Error: -e: line 2: unclosed list
; expect:  1

;;; case: -e whose text leaves a string open
; args: -e '(display "abc)'
; error: Error: -e: line 1: unclosed string
; status: 1

;;; case: getenv of a set variable, an unset one and names that name none
; setup: GREETING='hi there' "$VESKER" -e '(write (getenv "GREETING"))' > set.txt
(display (file->string "set.txt"))
(newline)
(write (list (string? (getenv "HOME")) (getenv "VESKER_NO_SUCH_VARIABLE")
             (getenv 'HOME) (getenv 5) (getenv "") (getenv "HOME=x") (getenv "HOME\0")))
; stdout: '"hi there"\n(#t #f #f #f #f #f #f)'

;;; case: getenv without an argument
(getenv)
; error: Error: getenv: missing argument
; status: 1
