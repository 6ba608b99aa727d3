;;; case: rows of a matrix built among short-lived garbage fit in the default heap
; only: full gc
(define (dot k sum) (if (= k 0) sum (dot (- k 1) (+ sum k))))
(define (mul n)
  (let ((c (make-vector n #f)))
    (let rows ((i 0))
      (if (< i n)
          (let ((row (make-vector n 0)))
            (vector-set! c i row)
            (let cols ((j 0))
              (if (< j n) (begin (vector-set! row j (dot 90 0)) (cols (+ j 1)))))
            (rows (+ i 1)))))
    c))
(define m (mul 200))
(vector-ref (vector-ref m 199) 199)
; expect: 4095

;;; case: products of 300 by 300 matrices of vectors
; only: full gc
(define n 300)
(define (matrix f)
  (let ((m (make-vector n #f)))
    (let rows ((i 0))
      (when (< i n)
        (let ((row (make-vector n 0)))
          (let cols ((j 0)) (when (< j n) (vector-set! row j (f i j)) (cols (+ j 1))))
          (vector-set! m i row)
          (rows (+ i 1)))))
    m))
(define (at m i j) (vector-ref (vector-ref m i) j))
(define (product a b)
  (matrix (lambda (i j)
            (let sum ((k 0) (acc 0))
              (if (= k 3) acc (sum (+ k 1) (+ acc (* (at a i (* k 100)) (at b (* k 100) j)))))))))
(define a (matrix (lambda (i j) (+ i j))))
(define b (matrix (lambda (i j) (- i j))))
(define c (product a b))
(define d (product c a))
(list (at c 299 299) (at d 299 0) (at d 0 299))
; expect: (-218203 -17940000 17940000)

;;; case: a string grown to 1 MB by string-append, and scanned with substring
; only: full gc
(define ten "0123456789")
(define (times s k) (if (= k 0) "" (string-append s (times s (- k 1)))))
(define block (times ten 1000))
(define (grow s k) (if (= k 0) s (grow (string-append s block) (- k 1))))
(define big (grow "" 100))
(define (scan i sum)
  (if (>= i (string-length big))
      sum
      (scan (+ i 5000)
            (+ sum (string->number (substring big i (+ i 3)))
               (char->integer (string-ref big (+ i 1)))))))
(list (string-length big) (scan 0 0))
; expect: (1000000 12200)

;;; case: vectors of random lengths interleaved with pair churn
; only: full gc
(random-seed! 11)
(define ring (make-vector 32 #f))
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(define (run i total)
  (if (= i 0)
      total
      (let ((v (make-vector (+ 1 (random-int 5000)) i)))
        (vector-set! ring (modulo i 32) v)
        (churn (random-int 300))
        (run (- i 1) (+ total (vector-length v) (- (vector-ref v 0) i))))))
(define total (run 4000 0))
(define (ring-ok k) (or (= k 32) (and (vector? (vector-ref ring k)) (ring-ok (+ k 1)))))
(list (> total 8000000) (ring-ok 0))
; expect: (#t #t)

;;; case: hash tables filled and dropped
; only: full gc
(define (fill t i n)
  (when (< i n) (hash-table-set! t (list i) (make-vector (modulo i 90) i)) (fill t (+ i 1) n)))
(define (round k kept)
  (if (= k 0)
      kept
      (let ((t (make-hash-table)))
        (fill t 0 2000)
        (round (- k 1) (+ kept (hash-table-size t))))))
(round 60 0)
; expect: 120000

;;; case: with a larger limit, non-tail recursion a million calls deep
; only: full gc
; args: --heap-limit=1G {case}
; timeout: 120
(define (f n) (if (= n 0) 0 (+ 1 (f (- n 1)))))
(display (f 1000000))
(newline)
; expect: 1000000

;;; case: with a smaller limit, the same recursion runs out of memory
; only: full gc
; args: --heap-limit=8M {case}
; timeout: 120
(define (f n) (if (= n 0) 0 (+ 1 (f (- n 1)))))
(display (f 1000000))
(newline)
; error: Error: out of memory
; status: 1

;;; case: a limit stops a loop that would grow the heap without end
; only: lite
; args: --heap-limit=256M {case}
(let loop ((i 0) (kept '())) (loop (+ i 1) (cons i kept)))
; error: Error: out of memory
; status: 1

;;; case: one object larger than the limit
; args: --heap-limit=100M {case}
(define v (make-vector 20000000 0))
; error: Error: out of memory
; status: 1

;;; case: the limit counts the whole heap, not only the current chunk
; only: full gc
; args: --heap-limit=8M {case}
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define l (build 400000 '()))
; error: Error: out of memory
; status: 1

;;; case: the environment variable sets the limit, and the option wins over it
; only: full gc
; setup: VESKER_HEAP_LIMIT=8M "$VESKER" "$TESTS/fixtures/heap-limit-pairs.scm" 2>err1; echo $? >>err1
; setup: VESKER_HEAP_LIMIT=8M "$VESKER" --heap-limit=64M "$TESTS/fixtures/heap-limit-pairs.scm" >out2 2>&1
; setup: VESKER_HEAP_LIMIT=lots "$VESKER" </dev/null 2>err3; echo $? >>err3
(display (file->string "err1"))
(display (file->string "out2"))
(display (file->string "err3"))
; expect: Error: out of memory
; expect: 1
; expect: 400000
; expect: Error: VESKER_HEAP_LIMIT: not a size (digits, then optionally K, M or G)
; expect: 1

;;; case: a heap limit that is empty
; args: --heap-limit= {case}
(display "loaded")
; error: Error: --heap-limit: empty size
; status: 1

;;; case: a heap limit that is negative
; args: --heap-limit=-64M {case}
(display "loaded")
; error: Error: --heap-limit: negative size
; status: 1

;;; case: a heap limit that is not a number
; args: {case} --heap-limit=12MB
(display "loaded")
; error: Error: --heap-limit: not a size (digits, then optionally K, M or G)
; status: 1

;;; case: a heap limit too large to count
; args: --heap-limit=184467440737095516160 {case}
(display "loaded")
; error: Error: --heap-limit: size too large
; status: 1

;;; case: a heap limit below one chunk
; only: full gc
; args: --heap-limit=1023K {case}
(display "loaded")
; error: Error: --heap-limit: size below one heap chunk (1M)
; status: 1

;;; case: a heap limit below one region
; only: lite
; args: --heap-limit=63M {case}
(display "loaded")
; error: Error: --heap-limit: size below one heap region (64M)
; status: 1

;;; case: the option without a size
; args: --heap-limit {case}
(display "loaded")
; error: Error: --heap-limit: expected --heap-limit=SIZE
; status: 1

;;; case: a limit with a suffix leaves an ordinary program alone
; args: --heap-limit=2g {case}
(display (length (vector->list (make-vector 100000 0))))
(newline)
; expect: 100000
