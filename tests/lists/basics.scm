;;; case: cons, car, cdr, cadr
(cons 1 2)
(car '(1 2))
(cdr '(1 2))
(cadr '(1 2 3))
(cons 1 '(2))
; expect: (1 . 2)
; expect: 1
; expect: (2)
; expect: 2
; expect: (1 2)
;;; case: list returns its argument list itself
(list)
(list 1 2 3)
(define x (list 4 5))
(eq? (apply list x) x)
; expect: ()
; expect: (1 2 3)
; expect: #t
;;; case: length counts pairs
(list (length '()) (length '(1 2 3)) (length '((1 2) 3)))
; expect: (0 3 2)
;;; case: append copies the first list and shares the second
(append '() 5)
(append '(1 2) '(3))
(append '(1) '(2) '(3))
(append '(1 2) 3)
(define b '(3 4))
(eq? (cdr (cdr (append '(1 2) b))) b)
(define a '(1 2))
(append a '(9))
a
; expect: 5
; expect: (1 2 3)
; expect: (1 2)
; expect: (1 2 . 3)
; expect: #t
; expect: (1 2 9)
; expect: (1 2)
;;; case: reverse builds a new list
(reverse '())
(reverse '(1 2 3))
(define r '(1))
(eq? (reverse r) r)
; expect: ()
; expect: (3 2 1)
; expect: #f
;;; case: member compares with equal? and returns the tail
(member 2 '(1 2 3))
(member "b" '("a" "b"))
(member 9 '(1 2))
(member '(1) '(0 (1) 2))
(member 1 '())
(define m '(1 2 3))
(eq? (member 2 m) (cdr m))
; expect: (2 3)
; expect: ("b")
; expect: #f
; expect: ((1) 2)
; expect: #f
; expect: #t
;;; case: assoc compares keys with equal? and returns the element
(assoc 2 '((1 . a) (2 . b)))
(assoc '(1) '(((1) . x)))
(assoc 3 '((1 . a)))
(assoc "k" '(("j" . 1) ("k" . 2) ("k" . 3)))
(define al (list (cons 1 'a)))
(eq? (assoc 1 al) (car al))
; expect: (2 . b)
; expect: ((1) . x)
; expect: #f
; expect: ("k" . 2)
; expect: #t
;;; case: member and assoc with a string, list or vector key pass over elements of other kinds
(member "b" '(b 1 #("b") ("b") "b" x))
(member '(1) '(1 "1" #(1) (1 . 2) (1)))
(assoc #(1 2) '((1 . a) ("x" . b) ((1 2) . c) (#(1 2) . d)))
(assoc "k" '((k . 1) (#f . 2) ("k" . 3)))
(member "z" '(1 "a" z))
; expect: ("b" x)
; expect: ((1))
; expect: (#(1 2) . d)
; expect: ("k" . 3)
; expect: #f
;;; case: sort without an ordering: integers ascending
(sort '(3 1 2))
(sort '(3 1 2) <)
(sort '())
(sort '(-5 0 -7))
(sort '(2 2 1 1152921504606846975 -1152921504606846976 2))
(define s '(5 4 3))
(sort s)
s
; expect: (1 2 3)
; expect: (1 2 3)
; expect: ()
; expect: (-7 -5 0)
; expect: (-1152921504606846976 1 2 2 2 1152921504606846975)
; expect: (3 4 5)
; expect: (5 4 3)
;;; case: sort of a long list
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (modulo (* n 7919) 100003) acc))))
(define sorted (sort (build 100000 '())))
(length sorted)
(define (ascending? l) (if (null? (cdr l)) #t (if (> (car l) (cadr l)) #f (ascending? (cdr l)))))
(ascending? sorted)
(car sorted)
(fold-left + 0 sorted)
(fold-left + 0 (build 100000 '()))
(define (down n acc) (if (= n 0) acc (down (- n 1) (cons (- 100000 n) acc))))
(car (sort (down 100000 '())))
; expect: 100000
; expect: #t
; expect: 1
; expect: 5000073754
; expect: 5000073754
; expect: 0
;;; case: memq and assq compare by identity and are builtins in every program
(list (memq 'c '(a b c d)) (memq 'z '(a)) (memq 3 '(1 2 3 . 4)) (memq "a" '("a")))
(list (assq 'b '((a 1) (b 2))) (assq 'z '()) (assq 2 '((1 . x) (2 . y))) (assq '(1) '(((1) . p))))
(let ((k (list 1))) (list (memq k (list 0 k)) (assq k (list (cons k 'found)))))
(list (procedure? memq) (procedure? assq))
(define (memq x l) 'own)
(memq 1 '(1))
; expect: ((c d) #f (3 . 4) #f)
; expect: ((b 2) #f (2 . y) #f)
; expect: (((1)) ((1) . found))
; expect: (#t #t)
; expect: own
