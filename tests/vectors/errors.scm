;;; case: vector-ref at the count
(vector-ref (vector 1 2) 2)
; error: Error: vector-ref: index out of range: 2
; status: 1
;;; case: vector-ref with a negative index
(vector-ref #(1 2) -1)
; error: Error: vector-ref: index out of range: -1
; status: 1
;;; case: vector-ref of the empty vector
(vector-ref #() 0)
; error: Error: vector-ref: index out of range: 0
; status: 1
;;; case: vector-set! past the end changes nothing before it ends
(vector-set! (vector 1) 1 'x)
; error: Error: vector-set!: index out of range: 1
; status: 1
;;; case: make-vector with a negative count
(make-vector -1 0)
; error: Error: make-vector: negative count: -1
; status: 1
;;; case: make-vector with a count beyond memory
(make-vector 1125899906842624 0)
; error: Error: out of memory
; status: 1
;;; case: make-vector with the largest fixnum count
(make-vector 1152921504606846975 0)
; error: Error: out of memory
; status: 1
;;; case: make-vector without a fill value
(make-vector 3)
; error: Error: make-vector: missing argument
; status: 1
;;; case: vector-length of a hash table
(vector-length (make-hash-table))
; error: Error: vector-length: not a vector: #<hash-table>
; status: 1
;;; case: vector-ref of a list
(vector-ref '(1 2) 0)
; error: Error: vector-ref: not a vector: (1 2)
; status: 1
;;; case: vector-set! of a hash set
(vector-set! (make-hash-set) 0 1)
; error: Error: vector-set!: not a vector: #<hash-set>
; status: 1
;;; case: vector->list of a string
(vector->list "abc")
; error: Error: vector->list: not a vector: "abc"
; status: 1
;;; case: list->vector of a vector
(list->vector #(1 2))
; error: Error: list->vector: not a list: #(1 2)
; status: 1
;;; case: list->vector of an improper list
(list->vector '(1 2 . 3))
; error: Error: list->vector: not a proper list: (1 2 . 3)
; status: 1
;;; case: vector-ref with a string index
(vector-ref #(1 2) "0")
; error: Error: vector-ref: not an integer: "0"
; status: 1
