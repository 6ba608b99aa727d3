;;; case: get-line gives empty lines as "", a long line whole, a last line without line feed, then the end
; setup: { printf 'one\n\n\n'; head -c 5000 /dev/zero | tr '\0' x; printf '\n\r\nlast'; } > f
(define p (open-input-file "f"))
(define (lines acc)
  (let ((l (get-line p)))
    (if (eof-object? l) (reverse acc) (lines (cons l acc)))))
(define all (lines '()))
(write (map string-length all))
(write (list (car all) (cadr all) (list-ref all 4) (list-ref all 5)))
(write (list (get-line p) (get-line p)))
(close-port p)
; stdout: '(3 0 0 5000 1 4)("one" "" "\r" "last")(#<eof> #<eof>)'
;;; case: read-line keeps its rules on a file port: #f for an empty line, 4094-byte pieces
; setup: { printf 'a\n\n'; head -c 5000 /dev/zero | tr '\0' y; printf '\n'; } > f
(define p (open-input-file "f"))
(write (list (read-line p) (read-line p) (string-length (read-line p)) (string-length (read-line p))
             (read-line p)))
; stdout: '("a" #f 4094 906 #f)'
;;; case: read-line, get-line and tcp-recv share a file port's bytes
; setup: printf 'ab\ncd\nefgh\n' > f
(define p (open-input-file "f"))
(write (list (read-line p) (tcp-recv p 1) (get-line p) (wait-for-input (list p) 0) (tcp-recv p 100)
             (tcp-recv p 100)))
; stdout: '("ab" "c" "d" (#<port>) "efgh\n" "")'
;;; case: open-input-file gives #f for a missing file and for a directory
; setup: mkdir d
(write (list (open-input-file "missing") (open-input-file "d") (open-input-file "")))
; stdout: '(#f #f #f)'
;;; case: read gives each datum of a file, then the end
; setup: printf '(a "b" (c . d)) 42 #(1 2) ; a comment\n sym' > f
(define p (open-input-file "f"))
(write (list (read p) (read p) (read p) (read p) (read p) (read p)))
; stdout: '((a "b" (c . d)) 42 #(1 2) sym #<eof> #<eof>)'
;;; case: read of a datum larger than one piece of a pipe, and what follows it
(define (nums n acc) (if (= n 0) acc (nums (- n 1) (cons n acc))))
(define out (open-output-string))
(write (nums 20000 '()) out)
(display " tail (x" out)
(define written (write-file "big" (get-output-string out)))
(define p (cdr (spawn-process-stdio "/bin/cat" '("big"))))
(define d (read p))
(write (list (length d) (car (reverse d)) (read p) (read p) (read p)))
; stdout: '(20000 20000 tail (x) #<eof>)'
;;; case: read and get-line on standard input take the bytes after the datum being read
; run: file
; stdin: '(1 2) "three"\nrest of the line\n\nx'
(write (list (read (current-input-port)) (read) (get-line (current-input-port))
             (get-line (current-input-port)) (read) (read) (get-line (current-input-port))))
; stdout: '((1 2) "three" "rest of the line" "" x #<eof> #<eof>)'
;;; case: a program read from standard input reads its own following data
(write (read))
(this is data)
(display " after")
; stdout: '(this is data) after'
;;; case: string ports both ways
(define in (open-input-string "first line\n(a b) 7\n\nlast"))
(write (list (get-line in) (read in) (read in) (get-line in) (get-line in) (read-line in)
             (get-line in) (read in)))
(define out (open-output-string))
(display "x=" out)
(write "q" out)
(newline out)
(display '(1 "two") out)
(write (get-output-string out))
(display "!" out)
(write (list (get-output-string out) (port? in) (port? out) (get-output-string (open-output-string))))
; stdout: '("first line" (a b) 7 "" "" "last" #<eof> #<eof>)"x="q"\n(1 "two")"("x="q"\n(1 "two")!" #t #t "")'
;;; case: an input string port holds a copy of its string, every byte included
(define s (string-append "a" (integer->char 0) "b\n" (integer->char 255)))
(define in (open-input-string s))
(write (list (string-length (get-line in)) (char->integer (get-line in)) (get-line in)))
(define in2 (open-input-string "abc"))
(write (list (wait-for-input (list in2) -1) (tcp-recv in2 2) (tcp-recv in2 5) (tcp-recv in2 5)
             (read-line in2)))
; stdout: '(3 255 #<eof>)((#<port>) "ab" "c" "" #f)'
;;; case: many string ports opened and closed, and a long one
(define (churn k)
  (if (> k 0)
      (let ((o (open-output-string)) (i (open-input-string "abc")))
        (display k o)
        (read i)
        (close-port o)
        (close-port i)
        (churn (- k 1)))))
(churn 20000)
(define o (open-output-string))
(define (fill k) (if (> k 0) (begin (display "0123456789" o) (fill (- k 1)))))
(fill 100000)
(write (string-length (get-output-string o)))
; stdout: '1000000'
;;; case: string ports that are never closed are collected like other data
; only: full gc
(define (churn k)
  (if (> k 0)
      (let ((o (open-output-string)))
        (display (make-vector 100 k) o)
        (read (open-input-string (get-output-string o)))
        (churn (- k 1)))))
(churn 50000)
(gc-collect)
(write (< (cdr (gc-stats)) 4000000))
; stdout: '#t'
;;; case: format writes to a string, to standard output or to a port
(write (format #f "a~ab~sc~%d~~e" "x" "y"))
(write (format "~a and ~s" '(1 "2") "3"))
(write (format #f ""))
(write (format #f "no directives"))
(format #t "[~a]~%" 42)
(define out (open-output-string))
(format out "~s~a" 'sym "!")
(format (current-output-port) "~a" (get-output-string out))
(write (format #f "~a" 1 2 3))
; stdout: '"axb"y"c\nd~e""(1 "2") and "3"""""no directives"[42]\nsym!"1"'
;;; case: the end-of-file object
(write (list (eof-object) (eof-object? (eof-object)) (eq? (eof-object) (eof-object))
             (eof-object? #f) (eof-object? '()) (eof-object? "")))
; stdout: '(#<eof> #t #t #f #f #f)'
;;; case: a program's own read, format and get-line win
(define (read p) 'mine)
(define (format . args) 'own)
(write (list (read 1) (format #f "~q")))
; stdout: '(mine own)'
;;; case: ports and the end-of-file object stay out of a text portal; the rest is kept
; only: full gc
(define sp (open-output-string))
(define e (eof-object))
(define l (list (open-input-string "x") 1))
(define n 5)
(portal-save "p")
(write (list (file-exists? "p") (eof-object? (read (open-input-file "p")))))
; stdout: '(#t #f)'
;;; case: a resumed text portal has none of the bindings that hold a port or the end-of-file object
; only: full gc
; setup: printf '(define sp (open-output-string)) (define l (list 1 (open-input-string "x"))) (define v (vector (eof-object))) (define n 5) (define k (list 1 "two")) (portal-save "p")' | "$VESKER"
(portal-resume "p")
(define (bound? thunk) (with-error-handler (lambda (e) #f) (lambda () (thunk) #t)))
(write (list n k (bound? (lambda () sp)) (bound? (lambda () l)) (bound? (lambda () v))))
; stdout: '(5 (1 "two") #f #f #f)'
;;; case: a string port comes back from an image as it was
; only: lite
; setup: printf '(define sp (open-output-string)) (display "x" sp) (define in (open-input-string "a b")) (define r (read in)) (define n 5) (portal-save "p")' | "$VESKER"
(portal-resume "p")
(display "y" sp)
(write (list n (get-output-string sp) (read in) (read in)))
; stdout: '#t\n(5 "xy" b #<eof>)'
