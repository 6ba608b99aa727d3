;;; case: two snapshots with nothing allocated between them are the same integer
(define a #f)
(define b #f)
(begin (set! a (heap-snapshot)) (set! b (heap-snapshot)))
(eqv? a b)
(integer? a)
(write (heap-restore 0))
(newline)
; expect: #t
; expect: #t
; expect: #<void>

;;; case: a restore moves the cursor back, so the next object reuses the memory
; The probe is made before the snapshot and binds its token in a frame of
; its own; the restore gives back that frame and the forms read since.
(define s #f)
(define (probe t) (heap-restore t) (heap-snapshot))
(set! s (heap-snapshot))
(list 1 2 3)
(vector "a" "b")
(eqv? (probe s) s)
(eqv? (probe s) s)
; expect: (1 2 3)
; expect: #("a" "b")
; expect: #t
; expect: #t

;;; case: a restore that would give up something the interpreter keeps does nothing
; Each step takes a new snapshot, makes one thing that outlives it reach new
; memory, restores and allocates over whatever the restore would have given
; back: everything stays intact.
(define s #f)
(define (churn n) (if (= n 0) 'done (begin (vector n n n n) (churn (- n 1)))))
(define box #f)
(define v (vector 0))
(define t (make-hash-table))
(define nest (list (vector 0)))
(define late #f)
(set! s (heap-snapshot))
(define late (list 1 2))
(begin (heap-restore s) (churn 500))
(set! s (heap-snapshot))
(set! box (list 3 4))
(begin (heap-restore s) (churn 500))
(set! s (heap-snapshot))
(vector-set! v 0 (list 5))
(begin (heap-restore s) (churn 500))
(set! s (heap-snapshot))
(hash-table-set! t 'k (list 6))
(begin (heap-restore s) (churn 500))
(set! s (heap-snapshot))
(vector-set! (car nest) 0 (string-append "se" "ven"))
(begin (heap-restore s) (churn 500))
(set! s (heap-snapshot))
'a-name-never-read-before
(begin (heap-restore s) (churn 500))
(list late box v (hash-table-ref t 'k) nest)
(eq? 'a-name-never-read-before (string->symbol "a-name-never-read-before"))
; expect: done
; expect: done
; expect: done
; expect: done
; expect: done
; expect: a-name-never-read-before
; expect: done
; expect: ((1 2) (3 4) #((5)) (6) (#("seven")))
; expect: #t

;;; case: a restore does not give up a macro defined after the snapshot
; only: full
(define s #f)
(define (probe t) (heap-restore t) (heap-snapshot))
(define-macro (twice x) (list 'begin x x))
(set! s (heap-snapshot))
(define-macro (twice x) (list 'list x x))
(eqv? (probe s) s)
(twice 7)
; expect: #f
; expect: (7 7)

;;; case: a token from before the heap moved on to a new chunk or region does nothing
(define s #f)
(define (probe t) (heap-restore t) (heap-snapshot))
(set! s (heap-snapshot))
(vector-length (make-vector 9000000 0))
(eqv? (probe s) s)
; expect: 9000000
; expect: #f

;;; case: a token inside a block is refused, so blocks keep tiling the chunk
; only: full gc
(define s #f)
(define (probe t) (heap-restore t) (heap-snapshot))
(set! s (heap-snapshot))
(list 1 2 3)
(eqv? (probe (+ s 1)) (+ s 1))
(eqv? (probe s) s)
; expect: (1 2 3)
; expect: #f
; expect: #t

;;; case: free blocks above a restored cursor are not handed out a second time
; only: full gc
(define keep (list 1 2 3))
(define s #f)
(define big #f)
(define (churn n) (if (= n 0) 0 (begin (list n n n) (churn (- n 1)))))
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define (sum l acc) (if (null? l) acc (sum (cdr l) (+ acc (car l)))))
(set! s (heap-snapshot))
(churn 20000)
(gc-collect)
(heap-restore s)
(set! big (build 50000 '()))
(gc-collect)
(sum big 0)
(sum (build 50000 '()) 0)
(gc-collect)
(list (sum big 0) keep)
; expect: 0
; expect: 1250025000
; expect: 1250025000
; expect: (1250025000 (1 2 3))

;;; case: heap-restore takes an integer
(heap-restore "token")
; error: Error: heap-restore: not an integer
; status: 1

;;; case: heap-restore without a token
(heap-restore)
; error: Error: heap-restore: missing argument
; status: 1
