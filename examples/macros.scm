;; Macros (vesker-full only). define-macro receives the operand forms
;; unevaluated and returns a new form, which is evaluated in place of the
;; use; quasiquote (`), unquote (,) and unquote-splicing (,@) build it.
;; gensym makes fresh names, so that the expansion does not capture the
;; user's variables.
;;
;;   out/full/vesker-full examples/macros.scm

;; (while test body ...): runs body as long as test is true.
(define-macro (while test . body)
  (let ((loop (gensym)))
    `(let ,loop ()
       (when ,test
         ,@body
         (,loop)))))

;; (swap! a b): exchanges the values of two variables.
(define-macro (swap! a b)
  (let ((tmp (gensym)))
    `(let ((,tmp ,a))
       (set! ,a ,b)
       (set! ,b ,tmp))))

;; (check expr): stops the program, showing expr, when expr is false.
(define-macro (check expr)
  `(unless ,expr
     (display "check failed: ")
     (write ',expr)
     (newline)
     (exit 1)))

(define i 0)
(while (< i 3)
  (display "i = ")
  (display i)
  (newline)
  (set! i (+ i 1)))

(define x 1)
(define y 2)
(swap! x y)
(display (list x y))
(newline)

(check (= x 2))
(check (= (+ x y) 4))            ; fails on purpose: the sum is 3
(display "not reached")
(newline)
