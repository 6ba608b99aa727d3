;;; case: write-file replaces a file's content; file->string reads it back
; run: file
; setup: printf 'old content that is longer' > f
(write (write-file "f" "abc"))
(write (file->string "f"))
(write-file "e" "")
(write (file->string "e"))
(write (file->string "missing"))
(write (file->string "."))
(newline)
; expect: #t"abc"""#f#f

;;; case: strings with every byte value survive a file round trip
; run: file
(define s (string-append "a" (integer->char 0) (integer->char 255) "\n\"z"))
(write-file "bin" s)
(write (equal? (file->string "bin") s))
(newline)
; expect: #t

;;; case: files are created with mode 0644
; run: file
; setup: echo '(write-file "w" "x") (close-port (open-output-file "o"))' > make.scm
; setup: umask 0; $VESKER make.scm
(define p (spawn-process-stdio "/bin/sh" '("-c" "PATH=/usr/bin:/bin; stat -c %a w o")))
(close-port (car p))
(write (list (read-line (cdr p)) (read-line (cdr p))))
(newline)
; expect: ("644" "644")

;;; case: a write that fails gives #f
; run: file
(write (write-file "/dev/full" "abc"))
(newline)
; expect: #f

;;; case: display, write and newline to a port go to its file, then output is standard again
; run: file
(define p (open-output-file "out"))
(write (port? p))
(display "text " p)
(write "quoted" p)
(newline p)
(display 42 p)
(display " to stdout")
(newline)
(close-port p)
(write (file->string "out"))
(newline)
; expect: #t to stdout
; stdout: '"text \"quoted\"\n42"\n'

;;; case: port? is true only of ports; close-port of a non-port does nothing
; run: file
(define p (open-output-file "a"))
(write (list (port? p) (port? 5) (port? #f) (port? "a") (port? '()) (close-port 5) (close-port "a")))
(display "still open" p)
(close-port p)
(write (file->string "a"))
(newline)
; expect: (#t #f #f #f #f #<void> #<void>)"still open"

;;; case: open-output-file in a missing directory gives #f
; run: file
(write (open-output-file "no/such/dir/f"))
(newline)
; expect: #f

;;; case: names of 255 bytes work, longer names and names holding NUL give #f
; run: file
(write (write-file "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn" "x"))
(write (file->string "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"))
(write (list (write-file "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn" "x") (open-output-file "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn") (file->string "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn")
             (load "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn")))
(newline)
(write (list (write-file "a\0b" "x") (open-output-file "a\0b") (file->string "a") (load "a\0b")))
(newline)
; expect: #t"x"(#f #f #f #f)
; expect: (#f #f #f #f)

;;; case: delete-file removes a file and is quiet about a missing one
; run: file
(write-file "f" "x")
(write (list (delete-file "f") (file->string "f") (delete-file "f") (delete-file "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn")))
(newline)
; expect: (#<void> #f #<void> #<void>)

;;; case: a NUL in a name given to delete-file removes nothing
; run: file
(write-file "a" "x")
(delete-file "a\0b")
(write (file->string "a"))
(newline)
; expect: "x"

;;; case: flush-port does nothing and returns void
; run: file
(write (list (flush-port) (flush-port 5) (flush-port (open-output-file "f"))))
(newline)
; expect: (#<void> #<void> #<void>)

;;; case: descriptors are closed after each file operation
; run: file
(define a (open-output-file "a"))
(close-port a)
(write-file "b" "(define x 1)")
(file->string "b")
(file->string "missing")
(load "b")
(load "missing")
(write (eqv? a (open-output-file "c")))
(newline)
; expect: #t

;;; case: a file name that is not a string is a type error
; run: file
(write-file 'f "abc")
; error: Error: write-file: not a string: f
; status: 1

;;; case: write-file of a non-string content is a type error and creates nothing
; run: file
(write-file "f" 42)
; error: Error: write-file: not a string: 42
; status: 1
