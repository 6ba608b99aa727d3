;;; case: list-tail, memv and assv
(write (list (list-tail '(1 2 3) 0) (list-tail '(1 2 3) 2) (list-tail '(1 2 3) 3)
             (list-tail '(1 2 . 3) 2) (list-tail 'x 0)))
(define l '(a b c))
(write (eq? (list-tail l 1) (cdr l)))
(write (list (memv 2 '(1 2 3)) (memv 'c '(a b)) (memv "a" '("a")) (memv '() '(1 () 2))))
(write (list (assv 2 '((1 . a) (2 . b) (2 . c))) (assv 9 '((1 . a))) (assv "k" '(("k" . 1)))))
; stdout: '((1 2 3) (3) () 3 x)#t((2 3) #f #f (() 2))((2 . b) #f #f)'
;;; case: iota counts from start by step, wrapping as arithmetic does
(write (list (iota 0) (iota 4) (iota 3 5) (iota 3 0 -2) (iota 2 1152921504606846975)
             (iota 1 7 100)))
; stdout: '(() (0 1 2 3) (5 6 7) (0 -2 -4) (1152921504606846975 -1152921504606846976) (7))'
;;; case: fold-right goes from the last element, element first
(write (list (fold-right cons '() '(1 2 3)) (fold-right list 0 '(1 2)) (fold-right + 7 '())
             (fold-right - 0 '(1 2 3))))
(define r (fold-right (lambda (x acc) (display x) acc) 0 (quote (1 2 3))))
; stdout: '((1 2 3) (1 (2 0)) 7 2)321'
;;; case: sort by an ordering is stable and works on any values
(define words '("pear" "fig" "apple" "kiwi" "plum" "date"))
(write (sort words (lambda (a b) (< (string-length a) (string-length b)))))
(write (sort words string<?))
(write (sort '((b . 2) (a . 1) (c . 2) (d . 1) (e . 0)) (lambda (x y) (< (cdr x) (cdr y)))))
(write (list (sort '(3 1 2) >) (sort '() >) (sort '(1) (lambda (a b) (car '())))))
(write words)
; stdout: '("fig" "pear" "kiwi" "plum" "date" "apple")("apple" "date" "fig" "kiwi" "pear" "plum")((e . 0) (a . 1) (d . 1) (b . 2) (c . 2))((3 2 1) () (1))("pear" "fig" "apple" "kiwi" "plum" "date")'
;;; case: sort by an ordering of a long list keeps equal keys in order, collecting meanwhile
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (cons (modulo (* n 7919) 1000) n) acc))))
(define sorted (sort (build 20000 '()) (lambda (a b) (< (car a) (car b)))))
(define (ordered? l)
  (cond ((null? (cdr l)) #t)
        ((> (car (car l)) (car (cadr l))) #f)
        ((and (= (car (car l)) (car (cadr l))) (> (cdr (car l)) (cdr (cadr l)))) #f)
        (else (ordered? (cdr l)))))
(write (list (length sorted) (ordered? sorted) (car sorted)))
; stdout: '(20000 #t (0 . 1000))'
;;; case: a program's own definitions of the new names win
(define (iota n) (list 'mine n))
(define (string-split s d) 'split)
(write (list (iota 3) (string-split "a b" " ")))
; stdout: '((mine 3) split)'
;;; case: wrong arguments to the list helpers
(list-tail '(1 2) 3)
; error: Error: list-tail: index out of range: 3
; status: 1
;;; case: list-tail of a negative count
(list-tail '(1 2) -1)
; error: Error: list-tail: index out of range: -1
; status: 1
;;; case: list-tail through an improper tail
(list-tail '(1 . 2) 2)
; error: Error: list-tail: not a proper list: (1 . 2)
; status: 1
;;; case: memv of an improper list
(memv 5 '(1 . 2))
; error: Error: memv: not a proper list: (1 . 2)
; status: 1
;;; case: assv of a list holding a non-pair
(assv 5 '((1 . 2) 3))
; error: Error: assv: not a pair: 3
; status: 1
;;; case: iota of a negative count
(iota -1)
; error: Error: iota: negative count: -1
; status: 1
;;; case: iota of a non-integer step
(iota 3 0 "x")
; error: Error: iota: not an integer: "x"
; status: 1
;;; case: fold-right of an improper list
(fold-right cons '() '(1 . 2))
; error: Error: fold-right: not a proper list: (1 . 2)
; status: 1
;;; case: sort with an ordering that is not a procedure
(sort '(2 1) 5)
; error: Error: sort: not a procedure: 5
; status: 1
;;; case: sort by an ordering of an improper list
(sort '(2 . 1) <)
; error: Error: sort: not a proper list: (2 . 1)
; status: 1
;;; case: an ordering that keeps its argument lists finds each one as it was called
(define kept '())
(define sorted (sort '(3 1 2) (lambda args (set! kept (cons args kept)) (< (car args) (cadr args)))))
(write (list sorted kept))
(define seen '())
(define sorted2 (sort '(5 4) (lambda (a b) (set! seen (cons (list a b) seen)) (< a b))))
(write (list sorted2 seen))
; stdout: '((1 2 3) ((2 3) (2 1) (1 3)))((4 5) ((4 5)))'
