;;; case: read-line on current-input-port reads a script's standard input to its end
; run: file
; stdin: 'one\r\ntwo\nthree'
(define in (current-input-port))
(let loop ((line (read-line in)))
  (when line
    (write line)
    (loop (read-line in))))
(write (read-line in))
; stdout: '"one\r""two""three"#f'

;;; case: the standard ports are the ports of descriptors 0, 1 and 2
(display "out " (current-output-port))
(display "warning" (current-error-port))
(newline (current-error-port))
(write (map port? (list (current-input-port) (current-output-port) (current-error-port))))
(write (equal? (current-error-port) (current-output-port)))
; stdout: 'out (#t #t #t)#f'
; error: warning

;;; case: a program read from standard input reads the lines that follow it there
(define name (read-line (current-input-port)))
Alice
(define next (read-line (current-input-port)))   ; the comment goes with the datum's line
Bob
(write (list name next))
(write (read-line (current-input-port)))  the rest of its own line
(display " then")
; stdout: '("Alice" "Bob")"  the rest of its own line" then'

;;; case: a file loaded from standard input reads the line after the loading datum
; setup: printf '(write (read-line (current-input-port)))' > r.scm
(load "r.scm")
line a
(display " after")
; stdout: '"line a" after'

;;; case: lines read from standard input are never read again as source
; stdout: '3'
(define (count-lines n)
  (if (read-line (current-input-port)) (count-lines (+ n 1)) n))
(display (count-lines 0))
(display "these three lines")
(display "are data")
(display "to the program")

;;; case: a #! first line on standard input is skipped, as in a file
; setup: printf '#!/usr/bin/env vesker-full\n(display "ran")' | "$VESKER" > out.txt
; setup: printf '\n#!(display " and #! later is a # form")' | "$VESKER" >> out.txt
(display (file->string "out.txt"))
; stdout: 'ran and #! later is a # form'

;;; case: load and the command line read a pipe to its end
; args: /dev/stdin
(display "loaded through a pipe ")
(write (file->string "/dev/stdin"))
; stdout: 'loaded through a pipe ""'

;;; case: load of /dev/stdin and file->string of a pipe
; run: file
; stdin: '(display "from standard input")'
(write (load "/dev/stdin"))
(write (file->string "/dev/stdin"))
; stdout: 'from standard input#<void>""'

;;; case: load of a FIFO
; setup: mkfifo f && (timeout 20 sh -c "printf '(define x 42)' > f" &)
(load "f")
x
; expect: 42

;;; case: -i on a terminal: Ctrl-C stops the load of a FIFO that never delivers
; tty
; args: -i
; setup: mkfifo f
; stdin: '(load "f")\n\x03(+ 1 1)\n\x04'
; stdout: 'vesker> vesker> 2\nvesker> '
; error: Error: interrupted
; error:   while evaluating the form at <stdin>:1
; error:   in load, called at <stdin>:1

;;; case: read-line on a terminal reads the line typed after the datum
; tty
; stdin: '(write (read-line (current-input-port)))\nhello there\n(+ 1 1)\n\x04'
; stdout: 'vesker> "hello there"vesker> 2\nvesker> '

;;; case: wait-for-input on a terminal finds standard input ready when the reader holds bytes of it, and tcp-recv takes them
; tty
; stdin: '(display (length (wait-for-input (list (current-input-port)) 0))) (display (tcp-recv (current-input-port) 5))abcde(exit 0)\n'
; stdout: 'vesker> 1vesker> abcdevesker> '

;;; case: tcp-recv on standard input takes the bytes the reader holds, after the blank rest of the datum's line, and "" at the end
; stdout: '"abcd" next "tail\n"""""'
(write (tcp-recv (current-input-port) 4))abcd(display " next ")
(write (tcp-recv (current-input-port) 5))   ; this comment goes with the datum's line
tail
(write (tcp-recv (current-input-port) 0))
(write (tcp-recv (current-input-port) 10))
;;; case: wait-for-input on a pipe that stays open finds standard input ready only while the reader holds bytes other than a datum's blank rest
; setup: { printf '(write (length (wait-for-input (list (current-input-port)) 0)))(write 1)\n(write (length (wait-for-input (list (current-input-port)) 0)))   \n'; sleep 1; } | "$VESKER" > out.txt
(display (file->string "out.txt"))
; stdout: '110'

;;; case: a program longer than one read of standard input and the lines it reads there share the bytes, and an error's line counts every line
; setup: { printf '(define (skip n) (if (> n 0) (begin (read-line (current-input-port)) (skip (- n 1)))))\n(skip 20000)\n'; seq 20000; head -c 70000 /dev/zero | tr '\0' ' '; printf '\n(write (read-line (current-input-port)))\nlast line\n(car 1)\n'; } | "$VESKER" --backtrace > out.txt 2>&1; echo " $?" >> out.txt
(display (file->string "out.txt"))
; stdout: '"last line"Error: car: not a pair: 1\n  while evaluating the form at <stdin>:20006\n 1\n'

;;; case: after close-port of standard input the reader still reads, and read-line still takes, the bytes it holds
; stdout: 'still reading "held line"#f'
(close-port (current-input-port))
(display "still reading ")
(write (read-line (current-input-port)))
held line
(write (read-line (current-input-port)))

;;; case: a read of standard input that an error handler gives up inside a loaded file leaves gone what it took, as at top level
; setup: printf '(write (with-error-handler (lambda (e) (error-object-message e)) (lambda () (read))))' > r.scm
; setup: { printf '(load "r.scm")\n"'; head -c 4081 /dev/zero | tr '\0' a; printf '\n(display " after")\n'; } | "$VESKER" > out.txt 2>&1; echo " $?" >> out.txt
(display (file->string "out.txt"))
; stdout: '"scheme_read: string literal exceeds 4080-byte buffer" after 0\n'
