;;; case: map applies in order and collects the results
(map (lambda (x) (* x x)) '(1 2 3))
(map car '((1 2) (3 4)))
(map (lambda (x) (display "no")) '())
(map (lambda (x) (display x) x) '(1 2 3))
(map + '(1 2) '(10 20))
; expect: (1 4 9)
; expect: (1 3)
; expect: ()
; stdout: '123'
; expect: (1 2 3)
; expect: (1 2)
;;; case: a non-procedure yields void for each element
(map 5 '(1 2))
(list (for-each 5 '(1 2)) (fold-left 5 0 '(1)))
; expect: (#<void> #<void>)
; expect: (#<void> #<void>)
;;; case: filter drops only #f results
(filter odd? '(1 2 3 4 5))
(filter (lambda (x) '()) '(1 2))
(filter (lambda (x) #f) '(1 2))
(filter odd? '())
; expect: (1 3 5)
; expect: (1 2)
; expect: ()
; expect: ()
;;; case: fold-left passes the accumulator first
(fold-left - 0 '(1 2 3))
(fold-left cons '() '(1 2))
(fold-left + 7 '())
; expect: -6
; expect: ((() . 1) . 2)
; expect: 7
;;; case: for-each calls in order and yields void
(for-each display '(1 2))
(newline)
(for-each (lambda (x) x) '(1))
; expect: 12
;;; case: the procedure gets a fresh argument list each call
(define keep '())
(for-each (lambda args (set! keep (cons args keep))) '(1 2))
keep
(eq? (car keep) (cadr keep))
; expect: ((2) (1))
; expect: #f
;;; case: long lists in map, filter and fold-left
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define big (build 100000 '()))
(length (map (lambda (x) (+ x 1)) big))
(length (filter even? big))
(fold-left + 0 big)
; expect: 100000
; expect: 50000
; expect: 5000050000
