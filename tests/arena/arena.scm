;;; case: statistics start at zero
; only: full gc
(arena-stats)
; expect: (0 0 0 0 0 0)
;;; case: an arena whose objects all die is given back whole
; only: full gc
(define s0 0)
(define s1 0)
(with-arena (lambda () (set! s0 (heap-snapshot)) (cons 1 (list 2 3)) (set! s1 (heap-snapshot)) 3))
(define stats (arena-stats))
(define bytes (car (cdr (cdr (cdr (cdr stats))))))
(list (car stats) (cadr stats) (car (cdr (cdr stats))))
(= bytes (* 8 (- s1 s0)))
(> bytes 0)
; expect: 3
; expect: (1 1 0)
; expect: #t
; expect: #t
;;; case: the given-back region is allocated again
; only: full gc
(define s0 0)
(define after (begin (with-arena (lambda () (set! s0 (heap-snapshot)) (list 1 2 3) 0)) (heap-snapshot)))
(= s0 after)
; expect: #t
;;; case: a result made in the arena escapes and stays intact
; only: full gc
(define r (with-arena (lambda () (list 1 (number->string 22) (list 3)))))
r
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(churn 50000)
(gc-collect)
r
(arena-stats)
; expect: (1 "22" (3))
; expect: (1 "22" (3))
; expect: (1 0 1 0 0 32)
;;; case: objects the thunk leaves reachable make the arena escape
; only: full gc
(define keep #f)
(with-arena (lambda () (set! keep (list 1)) 0))
(with-arena (lambda () (define made-inside (list 2)) 0))
(with-arena (lambda () (string->symbol "interned-inside") 0))
(arena-stats)
keep
made-inside
(eq? (string->symbol "interned-inside") 'interned-inside)
; expect: 0
; expect: 0
; expect: 0
; expect: (3 0 3 0 0 84)
; expect: (1)
; expect: (2)
; expect: #t
;;; case: a macro defined in an arena makes it escape
; only: full
(with-arena (lambda () (define-macro (twice x) (list 'begin x x)) 0))
(cadr (cdr (arena-stats)))
(twice 5)
; expect: 0
; expect: 1
; expect: 5
;;; case: a collection inside the thunk closes the arena untested
; only: full gc
(with-arena (lambda () (gc-collect) 1))
(arena-stats)
; expect: 1
; expect: (1 0 1 0 0 32)
;;; case: a nested arena is tested, the outer one counts as escaped
; only: full gc
(with-arena (lambda () (with-arena (lambda () 5)) 7))
(arena-stats)
; expect: 7
; expect: (2 1 1 0 0 32)
;;; case: adaptive skipping: tested up to the sixth, probes at the 7th and 24th
; only: full gc
(define (escaping) (with-arena (lambda () (list 1))))
(define (clean) (with-arena (lambda () 5)))
(define (repeat n f) (if (> n 0) (begin (f) (repeat (- n 1) f))))
(repeat 6 escaping)
(arena-stats)
(escaping)
(arena-stats)
(clean)
(arena-stats)
(repeat 15 escaping)
(arena-stats)
(clean)
(arena-stats)
; expect: (6 0 6 0 0 139)
; expect: (1)
; expect: (7 0 7 0 0 153)
; expect: 5
; expect: (8 0 8 1 0 165)
; expect: (23 0 23 16 0 241)
; expect: 5
; expect: (24 1 23 16 0 210)
;;; case: mode 0 tests every arena; mode 1 starts the average again
; only: full gc
(define (escaping) (with-arena (lambda () (list 1))))
(define (repeat n f) (if (> n 0) (begin (f) (repeat (- n 1) f))))
(define (skipped) (car (cdr (cdr (cdr (arena-stats))))))
(define (rate) (car (cdr (cdr (cdr (cdr (cdr (arena-stats))))))))
(arena-set-mode 0)
(repeat 30 escaping)
(skipped)
(rate)
(arena-set-mode 1)
(rate)
(repeat 6 escaping)
(skipped)
(repeat 2 escaping)
(skipped)
; expect: 0
; expect: 248
; expect: 0
; expect: 0
; expect: 1
;;; case: arena-set-mode wants an integer
; only: full gc
(arena-set-mode 'on)
; error: Error: arena-set-mode: not an integer: on
; status: 1
;;; case: with-arena wants a procedure
; only: full gc
(with-arena 5)
; error: Error: with-arena: not a procedure: 5
; status: 1
;;; case: with-arena wants an argument
; only: full gc
(with-arena)
; error: Error: with-arena: missing argument
; status: 1
;;; case: a thunk that restores to a token below its arena leaves both arenas sound
; The restore is made only when the running code holds nothing newer than
; the token (then the inner arena escapes without a reset, since the cursor
; lies below it); whether it does depends on what the frames keep, so only
; what holds either way is checked: every arena either reset or escaped, and
; memory stays intact.
; only: full gc
(define box (make-vector 1 0))
(with-arena
  (lambda ()
    (vector-set! box 0 (heap-snapshot))
    (list 1 2 3)
    (with-arena (lambda () (heap-restore (vector-ref box 0)) 5))
    7))
(define stats (arena-stats))
(list (car stats) (+ (car (cdr stats)) (car (cdr (cdr stats)))))
(define after (list 1 2 3))
after
; expect: 7
; expect: (2 2)
; expect: (1 2 3)
;;; case: the arena builtins are absent without the collector
; only: lite
(with-arena (lambda () 1))
; error: Error: unbound variable: with-arena
; status: 1
