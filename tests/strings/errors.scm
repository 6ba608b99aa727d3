;;; case: string-ref past the last byte
(string-ref "abc" 3)
; error: Error: string-ref: index out of range: 3
; status: 1
;;; case: string-ref before the first byte
(string-ref "abc" -1)
; error: Error: string-ref: index out of range: -1
; status: 1
;;; case: string-ref of the empty string
(string-ref "" 0)
; error: Error: string-ref: index out of range: 0
; status: 1
;;; case: substring with start after end
(substring "hello" 3 2)
; error: Error: substring: index out of range: 3
; status: 1
;;; case: substring with end past the length
(substring "hello" 2 6)
; error: Error: substring: index out of range: 6
; status: 1
;;; case: substring with a negative start
(substring "hello" -1 2)
; error: Error: substring: index out of range: -1
; status: 1
;;; case: substring without an end
(substring "hello" 1)
; error: Error: substring: missing argument
; status: 1
;;; case: char->integer of the empty string
(char->integer "")
; error: Error: char->integer: empty string
; status: 1
;;; case: char-alphabetic? of the empty string
(char-alphabetic? "")
; error: Error: char-alphabetic?: empty string
; status: 1
;;; case: char-numeric? of the empty string
(char-numeric? "")
; error: Error: char-numeric?: empty string
; status: 1
;;; case: string-append of a non-string, found before anything is built
(display "x")
(string-append "a" 'b "c")
; stdout: 'x'
; error: Error: string-append: not a string: b
; status: 1
;;; case: string-length of a symbol
(string-length 'abc)
; error: Error: string-length: not a string: abc
; status: 1
;;; case: string-ref with a string index
(string-ref "abc" "1")
; error: Error: string-ref: not an integer: "1"
; status: 1
;;; case: string=? of a number
(string=? "1" 1)
; error: Error: string=?: not a string: 1
; status: 1
;;; case: number->string of a string
(number->string "12")
; error: Error: number->string: not an integer: "12"
; status: 1
;;; case: string->number of a number
(string->number 12)
; error: Error: string->number: not a string: 12
; status: 1
;;; case: integer->char of a string
(integer->char "A")
; error: Error: integer->char: not an integer: "A"
; status: 1
;;; case: symbol->string of a string
(symbol->string "abc")
; error: Error: symbol->string: not a symbol: "abc"
; status: 1
;;; case: string->symbol of a symbol
(string->symbol 'abc)
; error: Error: string->symbol: not a string: abc
; status: 1
;;; case: string-append with an improper argument list
(apply string-append (cons "a" "b"))
; error: Error: string-append: not a proper list: ("a" . "b")
; status: 1
