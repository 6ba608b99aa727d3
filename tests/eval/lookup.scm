;;; case: a global name bound once is shadowed by a parameter, a let and a named let made later
(define v 'global)
(define (get) v)
(get)
((lambda (v) v) 'param)
(let ((v 'let)) (list v (get)))
(let v ((i 0)) (if (< i 1) (v (+ i 1)) (procedure? v)))
(define-like-global 0)
; error: Error: unbound variable: define-like-global
; stdout: 'global\nparam\n(let global)\n#t\n'
; status: 1
;;; case: a name first bound as a parameter and then defined once at top level
(define (f w) w)
(define w 'top)
(list (f 1) w ((lambda () w)))
(set! w 'changed)
(list w (f 2))
; expect: (1 top top)
; expect: (changed 2)
;;; case: a procedure made before a second define of a name keeps seeing the first
(define n 1)
(define (old) n)
(old)
(define n 2)
(list (old) n)
(set! n 3)
(list (old) n)
; expect: 1
; expect: (1 2)
; expect: (1 3)
;;; case: a macro parameter hides a global of the same name
; only: full
(define z 'global)
(define-macro (quote-it z) (list 'quote z))
(list (quote-it inner) z)
; expect: (inner global)
;;; case: more operands than fit the evaluator's frame, with and without a rest parameter
(define (ten a b c d e f g h i j) (list a b c d e f g h i j))
(ten 1 2 3 4 5 6 7 8 9 10)
((lambda (a . r) r) 1 2 3 4 5 6 7 8 9 10 11)
((lambda r r) 1 2 3 4 5 6 7 8 9)
(+ 1 2 3 4 5 6 7 8 9 10 11 12)
(max 1 2 3 4 5 6 7 8 9 10 11 12 3)
; expect: (1 2 3 4 5 6 7 8 9 10)
; expect: (2 3 4 5 6 7 8 9 10 11)
; expect: (1 2 3 4 5 6 7 8 9)
; expect: 78
; expect: 12
;;; case: a rest parameter's list outlives the call that made it
(define (keep . r) r)
(define a (keep 1 2 3))
(define b (keep 4 5))
(list a b (list 6 7) a)
; expect: ((1 2 3) (4 5) (6 7) (1 2 3))
;;; case: operands of a builtin call survive collections their siblings cause
; only: full gc
(define (junk n) (if (= n 0) 0 (begin (make-vector 1000 0) (junk (- n 1)))))
(define (loop i acc)
  (if (= i 0) acc
      (loop (- i 1) (+ acc (string-length (string-append (number->string i) (begin (junk 300) "x") (number->string i)))))))
(loop 200 0)
; expect: 1184
;;; case: thousands of global names, each found again after the index has grown
(define (name i) (string->symbol (string-append "g" (number->string i))))
(define (def-many i) (if (< i 3000) (begin (eval (list 'define (name i) i)) (def-many (+ i 1)))))
(def-many 0)
(define (sum-all i acc) (if (< i 3000) (sum-all (+ i 1) (+ acc (eval (name i)))) acc))
(list (sum-all 0 0) g0 g1234 g2999 (+))
(list (eq? 'g1234 (name 1234)) (eq? 'g1234 (name 1243)) (eq? (name 77) (name 77)))
; expect: (4498500 0 1234 2999 0)
; expect: (#t #f #t)
;;; case: a macro defined under the name of a procedure already called
; only: full
(define (twice x) (list x x))
(twice (+ 1 2))
(define-macro (twice x) (list 'list (list 'quote x) (list 'quote x)))
(twice (+ 1 2))
; expect: (3 3)
; expect: ((+ 1 2) (+ 1 2))
;;; case: a macro name later bound as a parameter and as a global stays a macro
; only: full
(define-macro (m x) (list 'quote x))
(define (f m) m)
(f 1)
(define m 5)
(m (car '()))
; expect: 1
; expect: (car (quote ()))
