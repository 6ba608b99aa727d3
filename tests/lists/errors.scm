;;; case: car of a non-pair
(car '())
; error: Error: car: not a pair: ()
; status: 1
;;; case: cdr of a non-pair
(cdr 5)
; error: Error: cdr: not a pair: 5
; status: 1
;;; case: cadr of a one-element list
(cadr '(1))
; error: Error: cadr: not a pair: ()
; status: 1
;;; case: cons needs two arguments
(cons 1)
; error: Error: cons: missing argument
; status: 1
;;; case: length of an improper list
(length '(1 2 . 3))
; error: Error: length: not a proper list: (1 2 . 3)
; status: 1
;;; case: length of a non-list
(length 5)
; error: Error: length: not a proper list: 5
; status: 1
;;; case: reverse of an improper list
(reverse '(1 . 2))
; error: Error: reverse: not a proper list: (1 . 2)
; status: 1
;;; case: append of an improper first list
(append '(1 . 2) '(3))
; error: Error: append: not a proper list: (1 . 2)
; status: 1
;;; case: append needs two arguments
(append '(1))
; error: Error: append: missing argument
; status: 1
;;; case: map stops at an improper tail after calling on the elements before it
(map display '(1 2 . 3))
; stdout: '12'
; error: Error: map: not a proper list: (1 2 . 3)
; status: 1
;;; case: filter of a non-list
(filter odd? 7)
; error: Error: filter: not a proper list: 7
; status: 1
;;; case: fold-left needs its list
(fold-left + 0)
; error: Error: fold-left: missing argument
; status: 1
;;; case: for-each of an improper list
(for-each display '(1 . 2))
; stdout: '1'
; error: Error: for-each: not a proper list: (1 . 2)
; status: 1
;;; case: member of an improper list
(member 9 '(1 . 2))
; error: Error: member: not a proper list: (1 . 2)
; status: 1
;;; case: member with a string key of an improper list
(member "z" '("a" 1 . 2))
; error: Error: member: not a proper list: ("a" 1 . 2)
; status: 1
;;; case: assoc on an element that is not a pair
(assoc 2 '((1 . a) 2))
; error: Error: assoc: not a pair: 2
; status: 1
;;; case: assoc of a non-list
(assoc 2 'x)
; error: Error: assoc: not a proper list: x
; status: 1
;;; case: sort of a non-integer element
(sort '(1 "a"))
; error: Error: sort: not an integer: "a"
; status: 1
;;; case: sort of an improper list
(sort '(2 1 . 0))
; error: Error: sort: not a proper list: (2 1 . 0)
; status: 1
;;; case: a circular chain of cdrs is not a list and has no length
(define t (make-hash-table))
(hash-table-set! t 'k 0)
(define e (car (hash-table->alist t)))
(hash-table-set! t 'k e)
(list? e)
(length e)
; expect: #f
; error: Error: length: circular list
; status: 1
;;; case: memq of an improper list that does not hold x
(memq 'z '(a b . c))
; error: Error: memq: not a proper list: (a b . c)
; status: 1
;;; case: memq of a non-list
(memq 'z 5)
; error: Error: memq: not a proper list: 5
; status: 1
;;; case: assq meets an element that is not a pair
(assq 'b '((a . 1) 2 (b . 3)))
; error: Error: assq: not a pair: 2
; status: 1
;;; case: assq of an improper list
(assq 'b '((a . 1) . 2))
; error: Error: assq: not a proper list: ((a . 1) . 2)
; status: 1
;;; case: memq and assq need two arguments
(assq 'b)
; error: Error: assq: missing argument
; status: 1
