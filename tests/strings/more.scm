;;; case: string<? and string>? compare bytes, unsigned, a prefix first
(write (map (lambda (p) (list (string<? (car p) (cdr p)) (string>? (car p) (cdr p))))
            (list '("a" . "b") '("b" . "a") '("a" . "a") '("" . "a") '("ab" . "a") '("Z" . "a")
                  (cons (integer->char 255) "a") '("a\0" . "a"))))
; stdout: '((#t #f) (#f #t) (#f #f) (#t #f) (#f #t) (#t #f) (#f #t) (#f #t))'
;;; case: string-upcase and string-downcase change ASCII letters only
(write (list (string-upcase "abc XYZ 09!") (string-downcase "ABC xyz 09!") (string-upcase "")
             (string-downcase (integer->char 200))))
(define s "aB")
(write (list (eqv? (string-upcase s) s) s))
; stdout: '("ABC XYZ 09!" "abc xyz 09!" "" "\xc8")(#f "aB")'
;;; case: string-split keeps empty fields
(write (list (string-split "a,b,c" ",") (string-split "a,,b" ",") (string-split ",a," ",")
             (string-split "" ",") (string-split "abc" ",") (string-split "a--b---c" "--")
             (string-split "aaa" "aa")))
; stdout: '(("a" "b" "c") ("a" "" "b") ("" "a" "") ("") ("abc") ("a" "b" "-c") ("" "a"))'
;;; case: string-join puts the delimiter between the strings
(write (list (string-join '("a" "b" "c") ", ") (string-join '() ",") (string-join '("x") ",")
             (string-join '("" "") "") (string-join '("a" "b") "")))
(write (equal? (string-join (string-split "1;2;;3" ";") ";") "1;2;;3"))
; stdout: '("a, b, c" "" "x" "" "ab")#t'
;;; case: string-contains gives the first index or #f
(write (list (string-contains "hello" "l") (string-contains "hello" "lo") (string-contains "hello" "")
             (string-contains "" "") (string-contains "" "a") (string-contains "hello" "hello!")
             (string-contains "hello" "x") (string-contains "a\0b" "\0")))
; stdout: '(2 3 0 0 #f #f #f 1)'
;;; case: string-split with an empty delimiter
(string-split "abc" "")
; error: Error: string-split: empty delimiter: ""
; status: 1
;;; case: string-join of a list holding a non-string
(string-join '("a" 5) ",")
; error: Error: string-join: not a string: 5
; status: 1
;;; case: string-join of an improper list
(string-join '("a" . "b") ",")
; error: Error: string-join: not a proper list: ("a" . "b")
; status: 1
;;; case: string<? of a non-string
(string<? "a" 'b)
; error: Error: string<?: not a string: b
; status: 1
;;; case: string-contains needs two arguments
(string-contains "a")
; error: Error: string-contains: missing argument
; status: 1
;;; case: string-upcase of a symbol
(string-upcase 'abc)
; error: Error: string-upcase: not a string: abc
; status: 1
