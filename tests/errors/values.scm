;;; case: a wrong-type message shows the value as write shows it
(car "x")
; error: Error: car: not a pair: "x"
; status: 1
;;; case: an index out of range is shown
(string-ref "abc" 5)
; error: Error: string-ref: index out of range: 5
; status: 1
;;; case: a long value is cut to 60 bytes ending in dots
(car (make-vector 40 'abcdef))
; error: Error: car: not a pair: #(abcdef abcdef abcdef abcdef abcdef abcdef abcdef abcdef...
; status: 1
;;; case: a value longer than 60 bytes is cut, one of 60 is not
(define s (string-append "0123456789" "0123456789" "0123456789" "0123456789" "0123456789"))
(string-length (string-append s "01234567"))
(car (string-append s "01234567" "8"))
; expect: 58
; error: Error: car: not a pair: "01234567890123456789012345678901234567890123456789012345...
; status: 1
;;; case: a printed form of exactly 60 bytes is shown whole
(car (string-append "0123456789" "0123456789" "0123456789" "0123456789" "0123456789" "01234567"))
; error: Error: car: not a pair: "0123456789012345678901234567890123456789012345678901234567"
; status: 1
;;; case: a value holding a line feed is cut there, so the message stays one line
(car "ab\ncd")
; error: Error: car: not a pair: "ab...
; status: 1
;;; case: a circular value is cut instead of refused
(define v (vector 1 2))
(vector-set! v 1 v)
(car v)
; error: Error: car: not a pair: #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #(1 #...
; status: 1
;;; case: a malformed form shows the form
(let ((x 1) (y)) x)
; error: Error: let: malformed form: (let ((x 1) (y)) x)
; status: 1
;;; case: list-ref names itself and the index it was given
(list-ref '(a b c) 2)
(list-ref '(a b) 5)
; expect: c
; error: Error: list-ref: index out of range: 5
; status: 1
;;; case: list-ref at the length and below zero
(list-ref '(a b) 2)
; error: Error: list-ref: index out of range: 2
; status: 1
;;; case: list-ref of a negative index
(list-ref '(a b) -1)
; error: Error: list-ref: index out of range: -1
; status: 1
;;; case: list-ref past an improper tail shows the list
(list-ref '(a . b) 1)
; error: Error: list-ref: not a proper list: (a . b)
; status: 1
;;; case: list-ref of an index that is not an integer
(list-ref '(a) 'x)
; error: Error: list-ref: not an integer: x
; status: 1
