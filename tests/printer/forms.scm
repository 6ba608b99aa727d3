;;; case: display shows strings bare, write quotes them, also inside structures
(display "hi")
(newline)
(write "hi")
(newline)
(display '("a" b))
(newline)
(write "q\"q")
; expect: hi
; expect: "hi"
; expect: ("a" b)
; stdout: '"q"q"'
;;; case: numbers, lists, dotted tails and quote forms print in full
(write -5)
(write 0)
(write '(1 2 . 3))
(write '(1 . 2))
(write ''a)
(write '())
; stdout: '-50(1 2 . 3)(1 . 2)(quote a)()'
;;; case: vectors and opaque values
'#()
'#(1 () #t)
car
(lambda () 1)
(list (if #f #f))
(list #f #t)
; expect: #()
; expect: #(1 () #t)
; expect: #<builtin>
; expect: #<procedure>
; expect: (#<void>)
; expect: (#f #t)
;;; case: display, write and newline return void
(list (display "") (write 1) (newline))
; stdout: '1\n(#<void> #<void> #<void>)\n'
;;; case: a port argument that is not a port selects standard output
(newline 5)
(display "x" 'nope)
; stdout: '\nx'
;;; case: the most negative fixnum prints whole
-1152921504606846976
; expect: -1152921504606846976
;;; case: a vector that contains itself is refused at once
(define v (vector 1 2))
(vector-set! v 1 v)
(write v)
; stdout: '#(1 '
; error: Error: write: circular structure
; status: 1
;;; case: a list whose tail comes back to itself is refused
(define t (make-hash-table))
(hash-table-set! t 'k 0)
(define e (car (hash-table->alist t)))
(hash-table-set! t 'k e)
(display e)
; stdout: '(k'
; error: Error: write: circular structure
; status: 1
;;; case: shared structure that is not circular prints in full
(define v (vector 1 2))
(define l (list v v))
(write (vector l l))
; stdout: '#((#(1 2) #(1 2)) (#(1 2) #(1 2)))'
