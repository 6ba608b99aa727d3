;;; case: long random runs of sets and deletes keep the order the bucket rules give
; A model of the rules beside the table: 64 buckets, each a list in the
; bucket's order; a new key goes to the front of its bucket, a delete keeps
; the bucket's other entries in reverse order, and a listing runs from
; bucket 63 down, each bucket from the end of its order. Fixnums (negative
; ones too) and strings, whose buckets follow from their content, so every
; program lists the same. The table grows past the size at which it is
; indexed, shrinks below it and grows again; the listing, the values and the
; size are compared with the model's every 50 steps.
(random-seed! 24)
(define t (make-hash-table))
(define model (make-vector 64 '()))
(define (string-bucket s)
  (let loop ((i 0) (h 5))
    (if (= i (string-length s)) h
        (loop (+ i 1) (modulo (+ (* h 33) (char->integer (string-ref s i))) 64)))))
(define (bucket k) (if (string? k) (string-bucket k) (modulo k 64)))
(define (model-set! k v)
  (let* ((b (bucket k)) (e (assoc k (vector-ref model b))))
    (if e (set-cdr-in! b k v) (vector-set! model b (cons (cons k v) (vector-ref model b))))))
(define (set-cdr-in! b k v)
  (vector-set! model b (map (lambda (e) (if (equal? (car e) k) (cons k v) e)) (vector-ref model b))))
(define (model-delete! k)
  (let* ((b (bucket k)) (l (vector-ref model b)))
    (if (assoc k l)
        (vector-set! model b (reverse (filter (lambda (e) (not (equal? (car e) k))) l))))))
(define (model-alist)
  (let loop ((b 0) (acc '()))
    (if (= b 64) acc (loop (+ b 1) (append (reverse (vector-ref model b)) acc)))))
(define (key-of n)
  (cond ((= (modulo n 3) 0) (number->string n)) ((= (modulo n 3) 1) n) (else (- 0 n))))
(define wrong 0)
(define (compare)
  (let ((al (model-alist)))
    (if (not (and (equal? (hash-table->alist t) al)
                  (equal? (hash-table-keys t) (map car al))
                  (equal? (hash-table-values t) (map cdr al))
                  (= (hash-table-size t) (length al))))
        (set! wrong (+ wrong 1)))))
(define (step i set-weight)
  (let ((k (key-of (random-int 400))))
    (if (< (random-int 10) set-weight)
        (begin (hash-table-set! t k i) (model-set! k i))
        (begin (hash-table-delete! t k) (model-delete! k)))
    (if (= (modulo i 50) 0) (compare))))
(define (run i n w) (if (< i n) (begin (step i w) (run (+ i 1) n w))))
(run 0 3000 7)
(define grown (hash-table-size t))
(run 3000 6000 2)
(define shrunk (hash-table-size t))
(run 6000 9000 8)
(compare)
(list wrong grown shrunk (hash-table-size t))
(list (hash-table-ref/default t "3" 'none) (hash-table-exists? t -1) (hash-table-ref/default t 400 'none))
; expect: (0 295 85 320)
; expect: (8705 #f none)
; timeout: 120

;;; case: a delete in a large table turns its bucket over, again and again
; Keys 0, 64, 128, ... all fall in bucket 0; the table holds 200 other keys,
; so it is indexed. Each delete reverses the kept keys; a key set after a
; delete goes to the front of the bucket's order.
(define t (make-hash-table))
(define (fill i n) (if (< i n) (begin (hash-table-set! t (+ 1 (* 2 i)) i) (fill (+ i 1) n))))
(fill 0 200)
(for-each (lambda (k) (hash-table-set! t k k)) '(0 64 128 192 256))
(define (bucket0) (filter (lambda (k) (= (modulo k 64) 0)) (hash-table-keys t)))
(bucket0)
(hash-table-delete! t 128)
(bucket0)
(hash-table-set! t 320 320)
(bucket0)
(hash-table-delete! t 0)
(bucket0)
(hash-table-delete! t 999)
(bucket0)
(hash-table-set! t 384 384)
(hash-table-delete! t 256)
(bucket0)
(list (hash-table-ref t 64) (hash-table-ref t 320) (hash-table-ref/default t 256 'gone) (hash-table-size t))
; expect: (0 64 128 192 256)
; expect: (256 192 64 0)
; expect: (256 192 64 0 320)
; expect: (320 64 192 256)
; expect: (320 64 192 256)
; expect: (384 192 64 320)
; expect: (64 320 gone 204)

;;; case: entry pairs held from hash-table->alist stay the table's own across turned buckets
(define t (make-hash-table))
(define (fill i n) (if (< i n) (begin (hash-table-set! t i (* i i)) (fill (+ i 1) n))))
(fill 0 300)
(define al (hash-table->alist t))
(define e1 (assoc 1 al))
(define e65 (assoc 65 al))
(hash-table-delete! t 129)
(hash-table-set! t 65 'updated)
(hash-table-delete! t 193)
(hash-table-set! t 1 'one)
(list (cdr e1) (cdr e65)
      (eq? e1 (assoc 1 (hash-table->alist t))) (eq? e65 (assoc 65 (hash-table->alist t))))
(hash-table-delete! t 1)
(hash-table-set! t 1 'new)
(list (cdr e1) (eq? e1 (assoc 1 (hash-table->alist t))) (hash-table-ref t 1) (hash-table-size t))
; expect: (one updated #t #t)
; expect: (one #f new 298)

;;; case: deletes allocate nothing, present key or absent
; The heap cursor moves over a thousand deletes, and over a thousand more of
; keys gone, no more than over a thousand lookups; in vesker-lite, which
; never frees, that is also all the memory they take.
(define t (make-hash-table))
(define (fill i n) (if (< i n) (begin (hash-table-set! t i i) (fill (+ i 1) n))))
(fill 0 2000)
(define keys (let loop ((i 0) (acc '())) (if (= i 1000) acc (loop (+ i 1) (cons (* 3 i) acc)))))
(define (drop-all l) (if (pair? l) (begin (hash-table-delete! t (car l)) (drop-all (cdr l)))))
(define (probe-all l) (if (pair? l) (begin (hash-table-exists? t (car l)) (probe-all (cdr l)))))
(define (measure)
  (let* ((a (heap-snapshot)) (x (probe-all keys)) (b (heap-snapshot)) (y (drop-all keys))
         (c (heap-snapshot)) (z (drop-all keys)) (d (heap-snapshot)))
    (list (= (- b a) (- c b)) (= (- c b) (- d c)))))
(measure)
(hash-table-size t)
; expect: (#t #t)
; expect: 1333

;;; case: symbol, pair and vector keys by the thousand
; Symbols and the very pairs and vectors stored are found; a vector key
; changed with vector-set! is found as itself, and a fresh vector equal to
; it is found exactly when it would share its bucket: when setting it
; changes the stored entry rather than adding one.
(define t (make-hash-table))
(define n 3000)
(define syms (let loop ((i 0) (acc '())) (if (= i n) acc (loop (+ i 1) (cons (string->symbol (string-append "s" (number->string i))) acc)))))
(define pairs (let loop ((i 0) (acc '())) (if (= i n) acc (loop (+ i 1) (cons (list i (* 2 i)) acc)))))
(define vecs (let loop ((i 0) (acc '())) (if (= i n) acc (loop (+ i 1) (cons (vector i 'v) acc)))))
(define (put-all l tag) (for-each (lambda (k) (hash-table-set! t k tag)) l))
(put-all syms 'sym) (put-all pairs 'pair) (put-all vecs 'vec)
(define (all-found l tag) (= (length l) (length (filter (lambda (k) (eq? (hash-table-ref/default t k #f) tag)) l))))
(list (hash-table-size t) (all-found syms 'sym) (all-found pairs 'pair) (all-found vecs 'vec)
      (hash-table-ref/default t 's5 #f) (hash-table-ref/default t (string->symbol "s2999") #f))
(define v (car vecs))
(vector-set! v 1 'changed)
(define (consistent copy)
  (let ((found (hash-table-exists? t copy)) (size (hash-table-size t)))
    (hash-table-set! t copy 'copy)
    (let ((ok (and (eq? found (= size (hash-table-size t)))
                   (eq? (hash-table-ref t copy) 'copy)
                   (eq? found (eq? (hash-table-ref t v) 'copy)))))
      (if (not found) (hash-table-delete! t copy))
      (if found (hash-table-set! t v 'vec))
      ok)))
(define (copies k acc)
  (if (= k 0) acc
      (begin (make-vector (modulo k 7) 0)
             (copies (- k 1) (cons (vector (- n 1) 'changed) acc)))))
(define tries (copies 300 '()))
(list (hash-table-ref t v) (hash-table-exists? t (vector (- n 1) 'v)) (hash-table-size t))
(define verdicts (map consistent tries))
(list (length (filter (lambda (x) x) verdicts)) (> (length (filter (lambda (c) (hash-table-exists? t c)) tries)) 0)
      (hash-table-size t) (hash-table-ref t v))
(for-each (lambda (k) (hash-table-delete! t k)) pairs)
(for-each (lambda (k) (hash-table-delete! t k)) syms)
(list (hash-table-size t) (all-found vecs 'vec) (hash-table-exists? t (car pairs)))
; expect: (9000 #t #t #t sym sym)
; expect: (vec #f 9000)
; expect: (300 #t 9000 vec)
; expect: (3000 #t #f)

;;; case: a table with turned buckets goes through a text portal in the same order
; only: full gc
; setup: printf '(define t (make-hash-table))(define (fill i n) (if (< i n) (begin (hash-table-set! t i i) (fill (+ i 1) n))))(fill 0 300)(hash-table-delete! t 64)(hash-table-delete! t 5)(hash-table-delete! t 128)(hash-table-set! t 1000 0)(hash-table-delete! t 999)(portal-save "p")(write (hash-table->alist t))' | "$VESKER" > before.txt
(define resumed (portal-resume "p"))
(equal? (hash-table->alist t) (read-from-string (file->string "before.txt")))
(define (bucket b) (filter (lambda (k) (= (modulo k 64) b)) (hash-table-keys t)))
(list (bucket 0) (bucket 5) (hash-table-size t))
(hash-table-delete! t 192)
(hash-table-set! t 320 'new)
(hash-table-set! t 69 'new)
(list (bucket 0) (bucket 5) (hash-table-ref t 320) (hash-table-size t))
; expect: #t
; expect: ((0 192 256) (261 197 133 69) 298)
; expect: ((256 0 320) (261 197 133 69) new 298)

;;; case: a table with turned buckets goes through an image portal in the same order
; only: lite
; setup: printf '(define t (make-hash-table))(define (fill i n) (if (< i n) (begin (hash-table-set! t i i) (fill (+ i 1) n))))(fill 0 300)(hash-table-delete! t 64)(hash-table-delete! t 5)(hash-table-delete! t 128)(hash-table-set! t 1000 0)(hash-table-delete! t 999)(portal-save "p.img")(write (hash-table->alist t))' | "$VESKER" > before.txt
(portal-resume "p.img")
(equal? (hash-table->alist t) (read-from-string (file->string "before.txt")))
(define (bucket b) (filter (lambda (k) (= (modulo k 64) b)) (hash-table-keys t)))
(list (bucket 0) (bucket 5) (hash-table-size t))
(hash-table-delete! t 192)
(hash-table-set! t 320 'new)
(hash-table-set! t 69 'new)
(list (bucket 0) (bucket 5) (hash-table-ref t 320) (hash-table-size t))
; expect: #t
; expect: #t
; expect: ((0 192 256) (261 197 133 69) 298)
; expect: ((256 0 320) (261 197 133 69) new 298)

;;; case: vector keys of a large table and set stay found after vector-set! and vector-fill!
; Each lookup by the key itself finds it, before and after its elements
; change; a fresh vector equal to a key's old elements no longer finds it.
(define t (make-hash-table))
(define s (make-hash-set))
(define keys (let loop ((i 0) (acc '())) (if (= i 200) acc (loop (+ i 1) (cons (vector i i) acc)))))
(for-each (lambda (k) (hash-table-set! t k (vector-ref k 0)) (hash-set-add! s k)) keys)
(define (all-found)
  (= 200 (length (filter (lambda (k) (and (eqv? (hash-table-ref/default t k #f) (vector-ref k 1))
                                          (hash-set-contains? s k)))
                         keys))))
(define k5 (list-ref keys 5))
(define k9 (list-ref keys 9))
(define was5 (vector (vector-ref k5 0) (vector-ref k5 1)))
(all-found)
(vector-fill! k5 'filled)
(vector-set! k9 0 'set)
(list (hash-table-ref/default t k5 'none) (hash-table-ref/default t k9 'none)
      (hash-set-contains? s k5) (hash-set-contains? s k9))
(list (hash-table-exists? t was5) (hash-set-add! s k5) (hash-table-size t) (hash-set-size s))
(hash-table-delete! t k5)
(list (hash-table-exists? t k5) (hash-table-ref t k9) (hash-table-size t))
; expect: #t
; expect: (194 190 #t #t)
; expect: (#f #f 200 200)
; expect: (#f 190 199)
