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
; The probe is made before the snapshot and holds nothing newer than it, so
; it restores and carries on; so does the form that calls it, which was read
; before the snapshot was taken inside it. (Garbage made before the restore
; by the same form may linger in its frames, where the look at the stack
; counts it as held, as the collector would.)
(define s #f)
(define (probe) (heap-restore s) (heap-snapshot))
(begin (set! s (heap-snapshot)) (eqv? (probe) s))
(begin (set! s (heap-snapshot)) (eqv? (probe) s))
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
; args: --heap-limit=256M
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
(define (probe-s) (heap-restore s) (heap-snapshot))
(set! s (heap-snapshot))
(list 1 2 3)
(eqv? (probe (+ s 1)) (+ s 1))
(begin (set! s (heap-snapshot)) (eqv? (probe-s) s))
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
; error: Error: heap-restore: not an integer: "token"
; status: 1

;;; case: heap-restore without a token
(heap-restore)
; error: Error: heap-restore: missing argument
; status: 1

;;; case: a restore under code that still holds newer objects does nothing
; The binding of n and the top-level form itself are newer than the token
; and still in use: the restore is refused and the code goes on intact.
(define s 0)
(define (f n) (vector (heap-restore s) 0) n)
(define (g n) (heap-restore s) (list #f #f #f #f) n)
(set! s (heap-snapshot))
(begin (heap-restore s) (f 5))
(g 7)
(list (f 8) (g 9) (eqv? (heap-snapshot) s))
; expect: 5
; expect: 7
; expect: (8 9 #f)

;;; case: a restore typed as a form of its own gives back everything since the token
; The next form's value counts only its own four pairs.
; only: lite
(define s #f)
(define junk #f)
(set! s (heap-snapshot))
(set! junk (vector 1 2 3))
(set! junk #f)
(list 1 2 3 4 5)
(heap-restore s)
(- (heap-snapshot) s)
; expect: (1 2 3 4 5)
; expect: 8

;;; case: a restore typed as a form of its own gives back everything since the token, with headers
; The next form's value counts at most its own four pairs and their headers
; (fewer when a collection has left free blocks for them below the token).
; only: full gc
(define s #f)
(define junk #f)
(set! s (heap-snapshot))
(set! junk (vector 1 2 3))
(set! junk #f)
(list 1 2 3 4 5)
(heap-restore s)
(<= 0 (- (heap-snapshot) s) 12)
; expect: (1 2 3 4 5)
; expect: #t

;;; case: a form of its own restores through any name bound to heap-restore, and only through one
; hr is bound to the builtin, so (hr s) is a call of heap-restore and restores
; as a whole form; heap-restore itself, rebound, is an ordinary call.
(define s #f)
(define junk #f)
(define hr heap-restore)
(define heap-restore (lambda (token) 'not-restored))
(set! s (heap-snapshot))
(set! junk (vector 1 2 3))
(set! junk #f)
(list 1 2 3 4 5)
(heap-restore s)
(hr s)
(<= 0 (- (heap-snapshot) s) 12)
; expect: (1 2 3 4 5)
; expect: not-restored
; expect: #t

;;; case: a procedure holding nothing newer than the token restores and carries on
(define s 0)
(define (once) (set! s (heap-snapshot)) (heap-restore s) (eqv? (heap-snapshot) s))
(define (twice) (and (once) (once)))
(list (once) (twice))
; expect: (#t #t)

;;; case: a restore from a nested load under a newer top-level form does nothing
; setup: printf '(heap-restore s)\n(display "inner ")\n' > inner.scm
(define s #f)
(define (go) (load "inner.scm") (display "outer"))
(set! s (heap-snapshot))
(go)
(newline)
; expect: inner outer

;;; case: a restore inside a call keeps the tail of a list the call is still building
; After a collection the list's first cells come from free blocks below the
; token and its last ones from above it; the frames hold only its head.
; only: full gc
(define s 0)
(define (garbage n acc) (if (= n 0) acc (garbage (- n 1) (cons n acc))))
(define junk (garbage 20 '()))
(set! junk 0)
(define (g) (heap-restore s) (garbage 100 '()) 'done)
(define (f) (set! s (heap-snapshot)) (gc-collect) (list (list 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50) (g)))
(car (f))
; expect: (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50)

;;; case: a restore keeps what an older object held by running code was made to refer to
(define s 0)
(define (f)
  (let ((p (make-vector 1 0)))
    (set! s (heap-snapshot))
    (vector-set! p 0 (list 3 4 5))
    (heap-restore s)
    (make-vector 3 9)
    (vector-ref p 0)))
(f)
; expect: (3 4 5)

;;; case: a token that no snapshot gave in the current chunk or region is refused with #f
; One word past a token falls inside the binding made next; a token given
; before a restore to an older one points into whatever comes there after.
(define s (heap-snapshot))
(heap-restore (+ s 1))
(integer? s)
(define old 0)
(define t 0)
(begin (set! old (heap-snapshot)) (vector 1 2 3) (set! t (heap-snapshot)) 'ok)
(heap-restore old)
(define filler (make-vector 100 7))
(heap-restore t)
(vector-length filler)
; expect: #f
; expect: #t
; expect: ok
; expect: #f
; expect: 100

;;; case: a restore to one word past a token leaves the global environment whole
(define s (heap-snapshot)) (heap-restore (+ s 1)) a
; expect: #f
; error: Error: unbound variable: a
; status: 1
