;;; case: an arena opened inside an analysed body counts what the body allocates
; The body is analysed on its first call; every later call opens an arena
; inside it, whose thunk calls analysed procedures. Each thunk allocates
; its frames, argument lists and results on the heap, as every arena's does.
; only: full gc
(define (sq x) (* x x))
(define (sum-list l acc) (if (null? l) acc (sum-list (cdr l) (+ acc (sq (car l))))))
(define (measured l) (with-arena (lambda () (sum-list l 0))))
(define (escaping l) (with-arena (lambda () (map sq l))))
(arena-set-mode 0)
(list (measured '(1 2 3)) (measured '(4 5)))
(define a (arena-stats))
(list (car a) (car (cdr a)) (car (cdr (cdr a))))
(> (car (cdr (cdr (cdr (cdr a))))) 0)
(escaping '(1 2 3))
(define b (arena-stats))
(list (car b) (car (cdr b)) (car (cdr (cdr b))))
; expect: (14 41)
; expect: (2 2 0)
; expect: #t
; expect: (1 4 9)
; expect: (3 2 1)
