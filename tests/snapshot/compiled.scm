;;; case: procedures called before a snapshot, after it and after a restore
(define (sq x) (* x x))
(define (sum-sq l acc) (if (null? l) acc (sum-sq (cdr l) (+ acc (sq (car l))))))
(sum-sq '(1 2 3) 0)
(define s (heap-snapshot))
(define (late x) (list 'late x (sq x)))
(list (late 2) (sum-sq '(4 5) 0))
(define (probe) (heap-restore s) (heap-snapshot))
(eqv? (probe) s)
(define (late2 y) (cons 'late2 (sum-sq (list y y) 0)))
(list (sum-sq '(1 2 3) 0) (late2 3) (late2 4))
(define (w a b) (vector a b (sq a)))
(w 1 2)
(begin (set! s (heap-snapshot)) (probe) (w 3 4))
(define (tmp2 z) (list 'tmp2 z (+ z 1)))
(list (tmp2 5) (tmp2 6) (sum-sq '(2) 0) (late 3))
; expect: 14
; expect: ((late 2 4) 41)
; expect: #f
; expect: (14 (late2 . 18) (late2 . 32))
; expect: #(1 2 1)
; expect: #(3 4 9)
; expect: ((tmp2 5 6) (tmp2 6 7) 4 (late 3 9))
;;; case: bodies made from new lists after a snapshot give their own results after a restore
; Each body is made from a new list, so after a restore that succeeds (it
; may not: the look at the stack is conservative) the next one takes the
; memory of the one before, with other contents.
(define s 0)
(define (fresh k) (eval (list 'lambda '(x) (list '+ 'x k))))
(define (back) (heap-restore s) (heap-snapshot))
(define (use k) ((fresh k) 1))
(define (text t) (eval (read-from-string t)))
(define (run t a b) ((text t) a b))
(define (show v) (display v) (newline))
(begin (set! s (heap-snapshot)) (show (use 10)) (back) (set! s (heap-snapshot)) (show (use 20)) (back) (if #f #f))
(begin (set! s (heap-snapshot)) (show (run "(lambda (x y) (if (< x y) (list 'less x y) 'no))" 1 2)) (back) (if #f #f))
(begin (set! s (heap-snapshot)) (show (run "(lambda (x y) (let ((z (* x y))) (list 'z z)))" 3 4)) (back) (if #f #f))
(begin (set! s (heap-snapshot)) (show (run "(lambda (y x) (if (< x y) (list 'less x y) 'no))" 1 2)) (back) (if #f #f))
(use 50)
; expect: 11
; expect: 21
; expect: (less 1 2)
; expect: (z 12)
; expect: no
; expect: 51
;;; case: an image resumed in the process that saved it, with the bodies it ran before and after
; The procedure defined after the resume takes the memory of the one defined
; before it, with another body.
; only: lite
(define (f x) (list 'f x))
(define (loop n acc) (if (= n 0) acc (loop (- n 1) (+ acc (car (cdr (f n)))))))
(list (f 1) (loop 3 0))
(portal-save "p.img")
(define (p x) (list 'before x (f x)))
(list (p 1) (p 2) (loop 4 0))
(portal-resume "p.img")
(define (p x) (list 'after x (f x)))
(list (p 1) (p 2) (loop 4 0))
(define (f x) (list 'g x))
(p 3)
(define (p2 y) (list 'p2 (f y)))
(p2 4)
(portal-resume "p.img")
(define (p2 y) (list 'p2-again (f y)))
(list (p2 4) (loop 2 0))
; expect: ((f 1) 6)
; expect: ((before 1 (f 1)) (before 2 (f 2)) 10)
; expect: #t
; expect: ((after 1 (f 1)) (after 2 (f 2)) 10)
; expect: (after 3 (f 3))
; expect: (p2 (g 4))
; expect: #t
; expect: ((p2-again (f 4)) 3)
;;; case: bodies run with parameters unbound and closures called from builtins, warm across restores
; Each body is made from a new list after the snapshot, so after a restore
; that succeeds the next one takes the memory of the one before; the trees
; and the calls remembered for the old ones must not be taken for the new.
(define s 0)
(define (back) (heap-restore s) (heap-snapshot))
(define (partial k) (eval (list 'lambda '(x y) (list 'list 'x k))))
(define (use k) ((partial k) 1))
(define (mapped k) (map (eval (list 'lambda '(x) (list '+ 'x k))) '(1 2)))
(begin (set! s (heap-snapshot)) (display (use 10)) (display (mapped 5)) (back) (if #f #f))
(begin (set! s (heap-snapshot)) (display (use 20)) (display (mapped 6)) (back) (newline))
(list (use 30) (mapped 7))
; stdout: '(1 10)(6 7)(1 20)(7 8)\n((1 30) (8 9))\n'
