;;; case: later defines are seen by lookups that reach the global chain
; g was bound when f was made, so f keeps the old g; h was not, so f sees
; each new h. Repeated calls must not remember what an earlier one found.
(define (g) 'old)
(define (f n) (if (= n 0) (list (g) (h)) (f (- n 1))))
(define (h) 'first)
(f 3)
(define (g) 'new)
(define (h) 'second)
(f 3)
(g)
; expect: (old first)
; expect: (old second)
; expect: new

;;; case: define inside a body binds globally, unseen where an older binding is captured
(define (f x) (define y (* x 2)) (+ y 1))
(f 5)
y
(define z 1)
(define (k x) (define z x) z)
(k 9)
z
; expect: 11
; expect: 10
; expect: 1
; expect: 9

;;; case: parameters given no argument fall through; surplus arguments are ignored
(define b 'global-b)
(define (second a b) b)
(define (loop n acc) (if (= n 0) acc (loop (- n 1) (second n))))
(loop 1000 0)
((lambda (a b) b) 1)
(define (rest a . r) r)
(rest 1)
(rest 1 2 3)
(define l (list 1 2))
(eqv? (apply (lambda args args) l) l)
((lambda (a) a) 1 2 3)
; expect: global-b
; expect: global-b
; expect: ()
; expect: (2 3)
; expect: #t
; expect: 1

;;; case: a macro defined while a body runs is used in that body, and its expansion keeps the frame
; The macro's text is read at run time, so the bodies name no macro when
; they are first called; the procedures the expansions make outlive calls
; that reuse the same frames, and see assignments made after they were made.
; only: full
(define (make x) (eval (read-from-string "(define-macro (capture e) (list 'lambda '() e))")) (capture x))
(define k1 (make 1))
(define k2 (make 2))
((lambda (a b c) (+ a b c)) 10 20 30)
(list (k1) (k2))
(define (counter x) (eval (read-from-string "(define-macro (getter) '(lambda () x))")) (let ((g (getter))) (set! x (+ x 1)) (g)))
(counter 5)
(define (twice-later x) (eval (read-from-string "(define-macro (twice e) (list '+ e e))")) (twice x))
(twice-later 4)
(twice-later 5)
; expect: 60
; expect: (1 2)
; expect: 6
; expect: 8
; expect: 10

;;; case: a million tail calls through computed, general and capturing forms
(define (even-step i acc)
  (cond ((= i 1000000) acc)
        ((even? i) (odd-step (+ i 1) (+ acc 1)))
        (else (let ((j (+ i 1))) (if (odd? j) (odd-step j acc) (begin (even-step j (- acc 0))))))))
(define (odd-step i acc)
  (let ((next (lambda (n) (+ n 1))))
    (if (< i 1000000) (even-step (next i) (and #t (+ acc 2))) acc)))
(even-step 0 0)
(define (count-down n) (when (> n 0) (count-down (- n 1))))
(count-down 1000000)
(let loop ((i 0) (s 0)) (if (= i 1000000) s (loop (+ i 1) (case (modulo i 3) ((0) (+ s 1)) (else s)))))
; expect: 1500000
; expect: 333334

;;; case: builtins computed in place keep their errors
(define (f x) (+ x 1))
(f 'a)
; error: Error: +: not an integer: a
; status: 1

;;; case: car computed in place keeps its error
(define (f x) (car x))
(f 5)
; error: Error: car: not a pair: 5
; status: 1

;;; case: the operator of an in-place builtin is looked up first
(define (f) (undefined-op x-unbound 1))
(f)
; error: Error: unbound variable: undefined-op
; status: 1

;;; case: arenas count the argument lists of calls the evaluator could compute in place
; only: full gc
(define (add a b) (+ a b))
(define (spin n) (if (= n 0) 'done (spin (- n 1))))
(with-arena (lambda () (let loop ((i 0)) (if (< i 10) (loop (+ i 1)) i))))
(arena-stats)
(with-arena (lambda () (spin 100)))
(arena-stats)
(with-arena (lambda () (add (car '(1 2)) (add 3 4))))
(arena-stats)
(with-arena (lambda () (list (spin 3) (add 1 2))))
(arena-stats)
(define keep #f)
(with-arena (lambda () (set! keep (spin 5)) (add 1 1)))
(arena-stats)
; expect: 10
; expect: (1 1 0 0 1712 0)
; expect: done
; expect: (2 2 0 0 17016 0)
; expect: 8
; expect: (3 3 0 0 17360 0)
; expect: (done 3)
; expect: (4 3 1 0 17360 32)
; expect: 2
; expect: (5 4 1 0 18384 28)

;;; case: a resumed image brings its own bodies, whatever ran before at their addresses
; only: lite
; setup: printf '(define (mk x) (lambda () x))(portal-save "p.img")' | "$VESKER"
(define (mk x) (+ x 1))
(mk 1)
(mk 2)
(portal-resume "p.img")
(define k (mk 7))
((lambda (a b c) (+ a b c)) 1 2 3)
(k)
; expect: 2
; expect: 3
; expect: #t
; expect: 6
; expect: 7

;;; case: procedures made after a restore run as what they are
(define k #f)
(define s #f)
(define (probe) (heap-restore s) (heap-snapshot))
(define (run src arg) ((eval (read-from-string src)) arg))
(begin (set! s (heap-snapshot)) (set! k (run "(lambda (x) (+ x 1))" 5)) (probe) k)
(begin (set! s (heap-snapshot)) (set! k (run "(lambda (x) (lambda () x))" 7)) (probe) 0)
((lambda (a b c) (+ a b c)) 1 2 3)
(k)
; expect: 6
; expect: 0
; expect: 6
; expect: 7

;;; case: a resumed image, with bodies run by a search warm before the save and after the resume
; only: lite
(define (f a b) (list 'f a))
(f 1)
(portal-save "p.img")
(define (g a b) (list 'g a))
(g 2)
(portal-resume "p.img")
(define (h a b) (list 'h a))
(list (h 3) (f 4))
; expect: (f 1)
; expect: (g 2)
; expect: #t
; expect: ((h 3) (f 4))
