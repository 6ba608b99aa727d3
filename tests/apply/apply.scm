;;; case: surplus arguments are ignored, rest parameters take the remaining pairs
((lambda (a) a) 1 2 3)
((lambda args args) 1 2)
((lambda (a . r) r) 1)
((lambda (a . r) r) 1 2 3)
; expect: 1
; expect: (1 2)
; expect: ()
; expect: (2 3)
;;; case: a missing argument leaves its parameter unbound
((lambda (a b) b) 1)
; error: Error: unbound variable: b
; status: 1
;;; case: a missing argument finds a global of the same name
(define b 'global)
((lambda (a b) b) 1)
; expect: global
;;; case: operands are evaluated before the operator is found not to be a procedure
(5 (display 1))
; stdout: '1'
; error: Error: not a procedure
; status: 1
;;; case: apply spreads one list and hands it over itself
(apply + '(1 2 3))
(apply 5 '(1))
(define l (list 1 2))
(eqv? (apply (lambda args args) l) l)
(eqv? (apply list l) l)
; expect: 6
; expect: #t
; expect: #t
;;; case: apply with a list that is not a list
(apply + 5)
; error: Error: apply: not a list: 5
; status: 1
;;; case: values and call-with-values
(values 1 2)
(values)
(values 7)
(call-with-values (lambda () (values 1 2)) +)
(call-with-values (lambda () 5) list)
(call-with-values (lambda () (values)) list)
(pair? (values 1 2))
; expect: (__values-marker__ 1 2)
; expect: (__values-marker__)
; expect: 7
; expect: 3
; expect: (5)
; expect: ()
; expect: #t
;;; case: eval uses the global environment
(eval '(+ 1 2))
(define x 'global-x)
(let ((x 1)) (eval 'x))
; expect: 3
; expect: global-x
;;; case: eval does not see local bindings
(let ((zz 1)) (eval 'zz))
; error: Error: unbound variable: zz
; status: 1
;;; case: exit with a status
(display "a")
(exit 3)
(display "b")
; stdout: 'a'
; status: 3
;;; case: exit without an argument
(exit)
; status: 0
;;; case: exit keeps the low eight bits
(exit 256)
; status: 0
;;; case: exit with a non-integer
(exit 'x)
; error: Error: exit: not an integer: x
; status: 1
;;; case: car of a non-pair
(car 5)
; error: Error: car: not a pair: 5
; status: 1
;;; case: cdr with no argument
(cdr)
; error: Error: cdr: missing argument
; status: 1
