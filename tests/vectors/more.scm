;;; case: vector-fill! replaces every element by the very value
(define v (vector 1 2 3))
(define x (list 1))
(write (list (vector-fill! v x) v (eq? (vector-ref v 0) (vector-ref v 2))))
(define e (vector))
(vector-fill! e 0)
(write e)
; stdout: '(#<void> #((1) (1) (1)) #t)#()'
;;; case: vector-map and vector-for-each call first to last
(write (vector-map (lambda (x) (* x x)) #(1 2 3)))
(write (vector-map car #()))
(write (vector-map (lambda (x) (display x) (list x)) #(a b)))
(write (vector-for-each display #(1 2 3)))
; stdout: '#(1 4 9)#()ab#((a) (b))123#<void>'
;;; case: vector-map of a long vector keeps its results through collections
(define big (make-vector 50000 0))
(define i 0)
(vector-for-each (lambda (x) (vector-set! big i (* i 2)) (set! i (+ i 1))) big)
(define m (vector-map (lambda (x) (list x (+ x 1))) big))
(write (list (vector-ref m 0) (vector-ref m 49999) (vector-length m)))
; stdout: '((0 1) (99998 99999) 50000)'
;;; case: vector-fill! of a hash table
(vector-fill! (make-hash-table) 0)
; error: Error: vector-fill!: not a vector: #<hash-table>
; status: 1
;;; case: vector-map of a list
(vector-map car '((1)))
; error: Error: vector-map: not a vector: ((1))
; status: 1
;;; case: vector-for-each needs the vector
(vector-for-each display)
; error: Error: vector-for-each: missing argument
; status: 1
