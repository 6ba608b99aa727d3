; Petite Chez Scheme: the hash-table names the programs use.
(define (make-hash-table) (make-hashtable equal-hash equal?))
(define (hash-table-set! t k v) (hashtable-set! t k v))
(define (hash-table-ref/default t k d) (hashtable-ref t k d))
