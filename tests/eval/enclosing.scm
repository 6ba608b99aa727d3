;;; case: one lambda made in chains of different names finds each chain's bindings
; The same body list is made into closures under lets of other names: the
; first finds x and a below its parameters, the second has a nearer a of
; its own and x only as a global.
(define x 'global-x)
(define body '(lambda () (list x a)))
(define c1 (eval (list 'let '((a 1)) (list 'let '((x 'x1)) body))))
(define c2 (eval (list 'let '((a 'outer)) (list 'let '((a 'inner)) body))))
(define c3 (eval (list 'let '((x 'x3) (a 3)) body)))
(define (call f) (f))
(list (call c1) (call c2) (call c3) (call c1))
(map (lambda (f) (f)) (list c2 c1 c3))
(list (c3) (c2) (c1))
; expect: ((x1 1) (global-x inner) (x3 3) (x1 1))
; expect: ((global-x inner) (x1 1) (x3 3))
; expect: ((x3 3) (global-x inner) (x1 1))
;;; case: closures made at run time see a global defined and set after them
(define (adder n) (lambda (x) (+ x n k)))
(define (twice f) (+ (f 1) (f 2)))
(define k 10)
(define a1 (adder 1))
(list (a1 0) (twice a1))
(define k 20)
(list (a1 0) ((adder 2) 0) (twice (adder 3)))
(set! k 30)
(list (a1 0) (twice a1))
; expect: (11 25)
; expect: (21 22 49)
; expect: (31 65)
;;; case: set! of an enclosing name is seen by every closure of that frame
(define (cell)
  (let ((n 0))
    (list (lambda () (set! n (+ n 1)) n) (lambda () n) (lambda (v) (set! n v)))))
(define one (cell))
(define two (cell))
((car one))
((car one))
((car two))
((list-ref two 2) 40)
((car two))
(list ((cadr one)) ((cadr two)))
(define (deep a)
  (lambda (b)
    (lambda (c)
      (set! a (+ a 100))
      (list a b c))))
(define d ((deep 1) 2))
(list (d 3) (d 4))
; expect: 1
; expect: 2
; expect: 1
; expect: 41
; expect: (2 41)
; expect: ((101 2 3) (201 2 4))
