; Petite Chez Scheme: the names the scale programs use that it lacks.
(define (make-hash-table) (make-hashtable equal-hash equal?))
(define (hash-table-set! t k v) (hashtable-set! t k v))
(define (hash-table-ref/default t k d) (hashtable-ref t k d))
(define (hash-table-delete! t k) (hashtable-delete! t k))
(define (hash-table-size t) (hashtable-size t))
(define (hash-table-keys t) (vector->list (hashtable-keys t)))
(define (current-time-ms) (real-time))
