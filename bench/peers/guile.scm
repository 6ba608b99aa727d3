; Guile: the hash-table names the programs use.
(define (hash-table-set! t k v) (hash-set! t k v))
(define (hash-table-ref/default t k d) (hash-ref t k d))
