;;; case: get-line on an output file port
(get-line (open-output-file "o"))
; error: Error: get-line: not an input port: #<port>
; status: 1
;;; case: get-line on standard output
(get-line (current-output-port))
; error: Error: get-line: not an input port: #<port>
; status: 1
;;; case: get-line on an output string port
(get-line (open-output-string))
; error: Error: get-line: not an input port: #<port>
; status: 1
;;; case: get-line on a closed file port
; setup: printf 'x\n' > f
(define p (open-input-file "f"))
(close-port p)
(get-line p)
; error: Error: get-line: port is closed: #<port>
; status: 1
;;; case: get-line on a closed string port
(define p (open-input-string "x"))
(close-port p)
(get-line p)
; error: Error: get-line: port is closed: #<port>
; status: 1
;;; case: get-line of a non-port
(get-line "text")
; error: Error: get-line: not a port: "text"
; status: 1
;;; case: read on an output string port
(read (open-output-string))
; error: Error: read: not an input port: #<port>
; status: 1
;;; case: read on a closed string port
(define p (open-input-string "(a)"))
(close-port p)
(read p)
; error: Error: read: port is closed: #<port>
; status: 1
;;; case: read of a non-port
(read 5)
; error: Error: read: not a port: 5
; status: 1
;;; case: display to an input string port
(display "x" (open-input-string ""))
; error: Error: display: not an output port: #<port>
; status: 1
;;; case: write to a closed output string port
(define o (open-output-string))
(close-port o)
(write 1 o)
; error: Error: write: port is closed: #<port>
; status: 1
;;; case: get-output-string of a file port
(get-output-string (current-output-port))
; error: Error: get-output-string: not a string port: #<port>
; status: 1
;;; case: get-output-string of an input string port
(get-output-string (open-input-string "a"))
; error: Error: get-output-string: not an output port: #<port>
; status: 1
;;; case: open-input-string of a symbol
(open-input-string 'abc)
; error: Error: open-input-string: not a string: abc
; status: 1
;;; case: open-input-file of a number
(open-input-file 5)
; error: Error: open-input-file: not a string: 5
; status: 1
;;; case: format with an unknown directive writes nothing
(format #t "ok ~b")
; error: Error: format: unknown directive: "~b"
; status: 1
;;; case: format with a tilde at the end
(format #f "100~")
; error: Error: format: unknown directive: "~"
; status: 1
;;; case: format with too few arguments writes nothing
(format #t "~a and ~a" 1)
; error: Error: format: missing argument
; status: 1
;;; case: format to a destination that is not a port
(format 5 "x")
; error: Error: format: not a port: 5
; status: 1
;;; case: format without a template
(format #f 'x)
; error: Error: format: not a string: x
; status: 1
;;; case: format to an input string port
(format (open-input-string "") "x")
; error: Error: format: not an output port: #<port>
; status: 1
;;; case: file-exists? of a non-string
(file-exists? 'f)
; error: Error: file-exists?: not a string: f
; status: 1
;;; case: file-exists? of files, directories and names that cannot be
; setup: mkdir d; printf '' > f
(write (list (file-exists? "f") (file-exists? "d") (file-exists? "missing") (file-exists? "")
             (file-exists? (string-append "f" (integer->char 0)))))
; stdout: '(#t #t #f #f #f)'
