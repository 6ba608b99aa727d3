;;; case: a table operation given a hash set
(hash-table-set! (make-hash-set) 'k 1)
; error: Error: hash-table-set!: not a hash table: #<hash-set>
; status: 1
;;; case: a table lookup given a vector
(hash-table-ref #(-1 0 64) 'k)
; error: Error: hash-table-ref: not a hash table: #(-1 0 64)
; status: 1
;;; case: a table listing given a list
(hash-table-keys '())
; error: Error: hash-table-keys: not a hash table: ()
; status: 1
;;; case: hash-table-size of a number
(hash-table-size -1)
; error: Error: hash-table-size: not a hash table: -1
; status: 1
;;; case: a set operation given a hash table
(hash-set-add! (make-hash-table) 'k)
; error: Error: hash-set-add!: not a hash set: #<hash-table>
; status: 1
;;; case: hash-set->list of a vector
(hash-set->list #(-2))
; error: Error: hash-set->list: not a hash set: #(-2)
; status: 1
;;; case: hash-table-set! without a value
(hash-table-set! (make-hash-table) 'k)
; error: Error: hash-table-set!: missing argument
; status: 1
;;; case: hash-table-ref/default without a default
(hash-table-ref/default (make-hash-table) 'k)
; error: Error: hash-table-ref/default: missing argument
; status: 1
