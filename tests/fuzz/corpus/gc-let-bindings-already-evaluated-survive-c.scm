(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(let ((a (number->string 111)) (b (list "b" (number->string 222))) (c (begin (churn 30000) 'c)))
  (let* ((d (string-append a "!")) (e (begin (churn 30000) (list d b))))
    (list a b c e)))
