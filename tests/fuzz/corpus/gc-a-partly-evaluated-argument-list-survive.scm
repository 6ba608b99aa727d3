(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(list (number->string 111) (list 'a (number->string 222)) (begin (churn 30000) 'x) (number->string 333))
