;;; case: read-from-string returns the first datum only
(write (list (read-from-string "(a b) c") (read-from-string "0") (read-from-string "#f")
             (read-from-string " \"s\" ") (read-from-string "'x")))
(newline)
; expect: ((a b) 0 #f "s" (quote x))

;;; case: read-from-string of a string without a datum gives #f
(write (list (read-from-string "") (read-from-string "   ") (read-from-string "; only a comment")
             (read-from-string ")")))
(newline)
; expect: (#f #f #f #f)

;;; case: read-from-string leaves pending standard input where it was
(write (read-from-string "(1 2")) (display " next") (newline)
(display "line two")
(newline)
; expect: (1 2) next
; expect: line two

;;; case: read-from-string keeps a string it alone holds while reading it fills the heap
(define (nums n acc) (if (= n 0) acc (nums (- n 1) (cons " " (cons (number->string n) acc)))))
(define text (apply string-append (cons "(" (nums 3000 '(")")))))
(define (loop k)
  (if (> k 0)
      (let ((d (read-from-string (string-append text ""))))
        (if (equal? (list-tail-sum d 0) 4501500) (loop (- k 1)) (display "damaged")))))
(define (list-tail-sum l acc) (if (null? l) acc (list-tail-sum (cdr l) (+ acc (car l)))))
(loop 40)
(display "done")
(newline)
; expect: done

;;; case: read-from-string of a non-string is a type error
(read-from-string 'abc)
; error: Error: read-from-string: not a string: abc
; status: 1

;;; case: read-line keeps a carriage return, stops at the line feed, gives #f at the end
(define p (spawn-process-stdio "/bin/sh" '("-c" "printf 'ab\\r\\ncd'")))
(write (list (read-line (cdr p)) (read-line (cdr p)) (read-line (cdr p))))
(newline)
; stdout: '("ab\r" "cd" #f)\n'

;;; case: read-line gives #f for an empty line and for a non-port
(define p (spawn-process-stdio "/bin/sh" '("-c" "printf '\\nx\\n'")))
(write (list (read-line (cdr p)) (read-line (cdr p)) (read-line 5) (read-line "a")))
(newline)
; expect: (#f "x" #f #f)

;;; case: a line of 4094 bytes is returned whole and its line feed is left unread
; setup: python3 -c "print('x' * 4094); print('y' * 4095 + 'z')" > lines
; setup: python3 -c "import sys; sys.stdout.write('x' * 4094)" > x4094
; setup: python3 -c "import sys; sys.stdout.write('y' * 4094)" > y4094
(define p (spawn-process-stdio "/bin/cat" '("lines")))
(define in (cdr p))
(define a (read-line in))
(write (list (equal? a (file->string "x4094")) (read-line in)))
(write (list (equal? (read-line in) (file->string "y4094")) (read-line in) (read-line in)))
(newline)
; expect: (#t #f)(#t "yz" #f)

;;; case: read-line and tcp-recv share a descriptor without losing bytes
(define p (spawn-process-stdio "/bin/sh" '("-c" "printf 'one\\ntwo\\nthree'")))
(define in (cdr p))
(write (read-line in))
(define (drain acc) (let ((s (tcp-recv in 100))) (if (equal? s "") acc (drain (string-append acc s)))))
(write (drain ""))
(newline)
; stdout: '"one""two\nthree"\n'

;;; case: read-line and tcp-recv taking turns over 20,000 lines lose and repeat nothing
; setup: seq 1 20000 > numbers
(define in (cdr (spawn-process-stdio "/bin/cat" '("numbers"))))
(define (collect acc)
  (let* ((line (read-line in))
         (s (tcp-recv in 7)))
    (if (and (not line) (equal? s ""))
        (apply string-append (reverse acc))
        (collect (cons s (cons (if line (string-append line "\n") "\n") acc))))))
(define text (collect '()))
(write (list (string-length text) (equal? text (file->string "numbers"))))
(newline)
; expect: (108894 #t)

;;; case: tcp-recv on standard input takes the bytes after the datum, as read-line does
(define a (tcp-recv (current-input-port) 6))
hello
(define b (read-line (current-input-port)))
next line
(write (list a b))
; stdout: '("hello\n" "next line")'
