; SCM: hash tables come from SLIB; the programs never store #f.
(require 'hash-table)
(define make-hash-table (let ((make make-hash-table)) (lambda () (make 97))))
(define hash-table-set! (hash-associator equal?))
(define hash-table-ref/default
  (let ((get (hash-inquirer equal?)))
    (lambda (t k d) (let ((v (get t k))) (if v v d)))))
