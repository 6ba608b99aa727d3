; Continuation-passing arithmetic: fib and tak in which every call takes the
; rest of the computation as a closure made at run time, and a small
; expression language compiled into closures that pass their result on.
(define (cps-fib n k)
  (if (< n 2)
      (k n)
      (cps-fib (- n 1) (lambda (a) (cps-fib (- n 2) (lambda (b) (k (+ a b))))))))
(define (cps-tak x y z k)
  (if (not (< y x))
      (k z)
      (cps-tak (- x 1) y z
               (lambda (v1)
                 (cps-tak (- y 1) z x
                          (lambda (v2)
                            (cps-tak (- z 1) x y
                                     (lambda (v3) (cps-tak v1 v2 v3 k)))))))))
; Expressions: a number, the variable x, (+ a b), (* a b), (- a b),
; (if0 c a b). Each compiles to a procedure of x and a continuation.
(define (compile e)
  (cond ((number? e) (lambda (x k) (k e)))
        ((symbol? e) (lambda (x k) (k x)))
        ((eq? (car e) 'if0)
         (let ((c (compile (cadr e))) (a (compile (car (cdr (cdr e))))) (b (compile (car (cdr (cdr (cdr e)))))))
           (lambda (x k) (c x (lambda (v) (if (= v 0) (a x k) (b x k)))))))
        (else
         (let ((op (car e)) (a (compile (cadr e))) (b (compile (car (cdr (cdr e))))))
           (lambda (x k)
             (a x (lambda (u)
                    (b x (lambda (v)
                           (k (cond ((eq? op '+) (+ u v))
                                    ((eq? op '*) (* u v))
                                    (else (- u v)))))))))))))
(define expr '(+ (* x (- x 3)) (if0 (- x 5) (* 7 x) (+ (* x x) (- 10 x)))))
(define (run-expr f n acc)
  (if (= n 0) acc (run-expr f (- n 1) (f (remainder n 17) (lambda (v) (+ acc v))))))
(define (repeat n acc)
  (if (= n 0)
      acc
      (repeat (- n 1)
              (+ acc (cps-fib 15 (lambda (v) v))
                 (cps-tak 12 8 4 (lambda (v) v))
                 (run-expr (compile expr) 200 0)))))
(display (repeat 600 0))
(newline)
