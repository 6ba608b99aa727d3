;;; case: recursion 100,000 deep through each special form gives what shallow recursion gives
; Past the first levels the evaluator keeps such recursion off the native
; stack; each form is left and taken up again at the part that recursed.
(define (f-let n) (if (= n 0) 0 (let ((a (f-let (- n 1))) (b n)) (+ a 1))))
(f-let 100000)
(define (f-let* n) (if (= n 0) 0 (let* ((a n) (b (f-let* (- n 1))) (c (+ b 1))) c)))
(f-let* 100000)
(define (f-begin n) (if (= n 0) 0 (begin (f-begin (- n 1)) n)))
(f-begin 100000)
(define (f-and n) (if (= n 0) #t (and (f-and (- n 1)) n)))
(f-and 100000)
(define (f-or n) (if (= n 0) #f (or (f-or (- n 1)) n)))
(f-or 100000)
(define (f-when n) (if (= n 0) #t (when (f-when (- n 1)) n)))
(f-when 100000)
(define (f-unless n) (if (= n 0) #f (unless (f-unless (- n 1)) n)))
(f-unless 100000)
(define (f-cond n) (cond ((= n 0) 0) ((= (f-cond (- n 1)) -1) 'no) ((f-cond2 n) => 1) (else n)))
(define (f-cond2 n) #f)
(f-cond 100000)
(define (f-case n) (if (= n 0) 0 (case (f-case (- n 1)) ((-1) 'x) (else n))))
(f-case 100000)
(define g 0)
(define (f-set n) (if (= n 0) 0 (begin (set! g (f-set (- n 1))) (+ g 1))))
(f-set 100000)
(define (f-def n) (if (= n 0) 0 (begin (define h (f-def (- n 1))) (+ h 1))))
(f-def 100000)
(define (f-mix n) (if (= n 0) '() (let ((r (f-mix (- n 1)))) (cond ((and (pair? r) (> (car r) 5)) (cons n (cdr r))) (else (cons n r))))))
(length (f-mix 100000))
(define (count-evens l) (cond ((null? l) 0) ((even? (car l)) (+ 1 (count-evens (cdr l)))) (else (count-evens (cdr l)))))
(define (iota n) (let loop ((i n) (acc '())) (if (= i 0) acc (loop (- i 1) (cons i acc)))))
(count-evens (iota 200000))
(define order '())
(define (note x) (set! order (cons x order)) x)
(define (deep n) (if (= n 0) 0 (+ 1 (deep (- n 1)))))
(define (ord n) (let ((a (note (deep n))) (b (note 'b)) (c (note (deep 3)))) (list a b c)))
(list (ord 5000) (reverse order))
(define (deep-and n) (if (= n 0) 0 (let ((x (and (> n 0) (deep-and (- n 1))))) (+ x 1))))
(deep-and 100000)
; expect: 100000
; expect: 100000
; expect: 100000
; expect: 100000
; expect: 1
; expect: 100000
; expect: 100000
; expect: 100000
; expect: 100000
; expect: 100000
; expect: 6
; expect: 100000
; expect: ((5000 b 3) (5000 b 3))
; expect: 100000

;;; case: a million levels of let and cond recursion fit where they did
; timeout: 120
(define (f-let n) (if (= n 0) 0 (let ((a (f-let (- n 1))) (b n)) (+ a b))))
(f-let 1000000)
(define (f-cond n) (cond ((= n 0) 0) ((= (f-cond (- n 1)) -1) 'no) (else n)))
(f-cond 1000000)
; expect: 500000500000
; expect: 1000000

;;; case: --backtrace: an error under thousands of pending operands names the innermost calls
; setup: printf '(define (leaf x) (car x))\n(define (f n) (if (= n 0) (+ 1 (leaf 5)) (cons n (f (- n 1)))))\n(define (g n) (+ 1 (f n)))\n(display "start")\n(g 3000)\n' > deep.scm
; args: --backtrace deep.scm
; stdout: 'start'
; error: Error: car: not a pair: 5
; error:   while evaluating the form at deep.scm:5
; error:   in leaf, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   in f, called at deep.scm:2
; error:   ... and 2983 more calls
; status: 1

;;; case: effects come in order, and a body's define and a non-procedure operator act as they do shallow
(define trail '())
(define (note x) (set! trail (cons x trail)) x)
(define (deep n) (if (= n 0) 0 (+ 1 (deep (- n 1)))))
(define (f n)
  (if (= n 0)
      (list (note 'a) (note (deep 10)) (note 'b) ((lambda (x y) (note (list x y))) (note 'c) (deep 4)))
      (let ((r (f (- n 1)))) (if (= n 1) (list r (length trail)) r))))
(f 5000)
(reverse trail)
(define (tally n) (if (= n 0) (begin (define later 'set-deep) (list later)) (cons n (tally (- n 1)))))
(car (reverse (tally 4000)))
later
(define (h n) (if (= n 0) (1 2 (note 'x)) (+ 1 (h (- n 1)))))
(h 4000)
trail
; expect: ((a 10 b (c 4)) 5)
; expect: (a 10 b c (c 4))
; expect: set-deep
; expect: set-deep
; error: Error: not a procedure
; status: 1

;;; case: a macro defined thousands of calls deep is expanded by later calls, deep or not
; only: full
(define (mk n) (if (= n 0) (begin (define-macro (twice x) (list 'list x x)) 0) (+ 1 (mk (- n 1)))))
(define (use n) (if (= n 0) (twice 7) (cons n (use (- n 1)))))
(mk 4000)
(car (reverse (use 4000)))
(define (mixed n) (if (= n 0) '() (cons (twice n) (mixed (- n 1)))))
(length (mixed 4000))
(car (mixed 3))
; expect: 4000
; expect: 7
; expect: 4000
; expect: (3 3)

;;; case: an arena and a heap restore thousands of calls deep give what they give at the top
; only: full gc
(define (inner) (with-arena (lambda () (length (list 1 2 3)))))
(define (f n) (if (= n 0) (list (inner) (arena-stats)) (let ((r (f (- n 1)))) r)))
(car (f 4000))
(define s #f)
(define (g n) (if (= n 0) (begin (set! s (heap-snapshot)) (heap-restore s) 'restored) (let ((r (g (- n 1)))) r)))
(g 4000)
; expect: 3
; expect: restored
