;;; case: a stray closing parenthesis is skipped, at top level and before a datum
) ) 5
; expect: 5
;;; case: an unclosed list closes at end of input
'(1 2 3
; expect: (1 2 3)
;;; case: a dotted pair ends the list after its tail; the rest is read on
(define c 7)
'(a . b c)
; expect: (a . b)
; expect: 7
;;; case: a closing parenthesis right after the dot is skipped
'(a . ) b)
; expect: (a . b)
;;; case: a period right after the opening parenthesis makes the list its tail
'(. a)
; expect: a
;;; case: a period glued to a name starts a symbol
'(f . args)
'(f .args)
'(... a)
; expect: (f . args)
; expect: (f .args)
; expect: (... a)
;;; case: numerals followed by symbol bytes are symbols
'(12abc 1+ 1- 3.14 2nd +5 - -> --5)
(symbol? '12abc)
; expect: (12abc 1+ 1- 3.14 2nd +5 - -> --5)
; expect: #t
;;; case: a minus and digits read as a number whatever follows
(define abc 'then-abc)
'-12abc
; expect: -12
; expect: then-abc
;;; case: an apostrophe ends a number, a parenthesis too
'(12'x 12(a))
; expect: (12 (quote x) 12 (a))
;;; case: numerals wrap to 61 bits
9223372036854775807
1152921504606846976
-1152921504606846977
; expect: -1
; expect: -1152921504606846976
; expect: 1152921504606846975
;;; case: hash forms
'(#t #f #(1 2) #())
#x
#true
; expect: (#t #f #(1 2) #())
; expect: #t
; error: Error: unbound variable: rue
; status: 1
;;; case: an unrecognised hash form inside a list is the void value
'(1 #\a)
; expect: (1 #<void> a)
;;; case: string escapes
(write "a\nb\tc\\d\"e\qf")
(write (string-length "\0"))
; stdout: '"a\nb\tc\\d"eqf"1'
;;; case: an unterminated string literal ends at end of input
; stdout: 'abc\n'
(display "abc
;;; case: comments are skipped, also without a final line feed
; nothing here
1 ; one
; two
2 ; last comment without newline
; expect: 1
; expect: 2
;;; case: an apostrophe as the last byte reads as (quote 0)
(define (f) 1)
'
; expect: 0
