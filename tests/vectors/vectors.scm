;;; case: vector builds from its arguments, the empty vector with none
(write (list (vector) (vector-length (vector)) (vector 1 2 3) (vector-length (vector 1 "a" 'b))))
; stdout: '(#() 0 #(1 2 3) 3)'
;;; case: make-vector stores the very fill value in every element
(write (list (make-vector 3 0) (make-vector 0 'x)))
(define v (make-vector 2 (list 1)))
(write (eq? (vector-ref v 0) (vector-ref v 1)))
; stdout: '(#(0 0 0) #())#t'
;;; case: vector-ref and vector-set!, also on a literal
(write (vector-ref #(a b c) 1))
(define v (vector 1 2))
(write (vector-set! v 0 'x))
(write (list (vector-ref v 0) v))
(define (lit) #(1 2 3))
(vector-set! (lit) 2 'z)
(write (lit))
(vector-set! v 1 v)
(write (eq? (vector-ref v 1) v))
; stdout: 'b#<void>(x #(x 2))#(1 2 z)#t'
;;; case: conversions between vectors and lists
(write (list (vector->list #(1 2 3)) (vector->list #()) (list->vector '(1 2)) (list->vector '())))
(define l (list 1 2))
(define v (list->vector l))
(vector-set! v 0 9)
(write (list l v (eq? (car (vector->list (vector l))) l)))
; stdout: '((1 2 3) () #(1 2) #())((1 2) #(9 2) #t)'
;;; case: vector? is true of vectors only, not of tables or sets
(write (map vector? (list #(1) (vector) (make-hash-table) (make-hash-set) '(1) "a" 'v 0)))
; stdout: '(#t #t #f #f #f #f #f #f)'
;;; case: vectors made and read while collections run keep their elements
(define (fill-check n)
  (if (= n 0) 'ok
      (let* ((v (make-vector 5000 (list n)))
             (l (vector->list v))
             (w (list->vector l)))
        (if (and (= (length l) 5000) (equal? v w) (eq? (vector-ref w 4999) (vector-ref v 0)))
            (fill-check (- n 1))
            n))))
(write (fill-check 60))
(write (length (vector->list (make-vector 200000 'x))))
; stdout: 'ok200000'
