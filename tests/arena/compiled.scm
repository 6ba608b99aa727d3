;;; case: arena figures around procedures whose bodies have run before
; The procedures are called outside an arena first, so that inside one the
; same bodies run again; the words each arena holds and the statistics are
; those of the bodies run form by form.
; only: full gc
(define (sum-list l acc) (if (null? l) acc (sum-list (cdr l) (+ acc (car l)))))
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define (f3 a b c) (list a b c))
(define (adder k) (lambda (x) (+ x k)))
(list (sum-list (build 100 '()) 0) (f3 1 2 3) ((adder 1) 2))
(with-arena (lambda () (sum-list (build 100 '()) 0)))
(arena-stats)
(define (in-arena n) (with-arena (lambda () (sum-list (build n '()) 0))))
(list (in-arena 10) (in-arena 10))
(arena-stats)
(define keep #f)
(define (escape n) (with-arena (lambda () (set! keep (build n '())) (length keep))))
(escape 5)
(arena-stats)
(with-arena (lambda () ((adder 3) 4)))
(arena-stats)
(define s0 0)
(define s1 0)
(with-arena (lambda () (set! s0 (heap-snapshot)) (build 3 '()) (set! s1 (heap-snapshot)) 3))
(- s1 s0)
(with-arena (lambda () (set! s0 (heap-snapshot)) (sum-list (list 1 2) 0) (set! s1 (heap-snapshot)) 3))
(- s1 s0)
(with-arena (lambda () (set! s0 (heap-snapshot)) (f3 1 2 3) (set! s1 (heap-snapshot)) 3))
(- s1 s0)
(with-arena (lambda () (set! s0 (heap-snapshot)) (let loop ((i 0)) (if (< i 3) (loop (+ i 1)))) (set! s1 (heap-snapshot)) 3))
(- s1 s0)
(arena-stats)
; expect: (5050 (1 2 3) 3)
; expect: 5050
; expect: (1 1 0 0 51496 0)
; expect: (55 55)
; expect: (3 3 0 0 62328 0)
; expect: 5
; expect: (4 3 1 0 62328 32)
; expect: 7
; expect: (5 4 1 0 62520 28)
; expect: 3
; expect: 125
; expect: 3
; expect: 81
; expect: 3
; expect: 30
; expect: 3
; expect: 81
; expect: (9 8 1 0 65056 15)
