;;; case: a malformed form in a branch never taken stays harmless, at top level and in bodies
(define (f x) (if x 'fine (let ((y)) y)))
(f #t)
(if #t 'top (cond 5))
(define (g) (when #f (begin 1 . 2)) (and #f (quote)) 'g)
(g)
(list (f #t) (g))
; expect: fine
; expect: top
; expect: g
; expect: (fine g)
;;; case: a malformed form evaluates the parts before the fault, then fails
; The same parts run, with their effects, wherever the form stands: each
; case here is one form at top level and one in a procedure body.
(define (note x) (display x) #f)
(define (in-body) (cond ((note 1) 'a) ((note 2) 'b) 5))
(in-body)
; stdout: '12'
; error: Error: cond: malformed form: (cond ((note 1) (quote a)) ((note 2) (quote b)) 5)
; status: 1
;;; case: a let binding without an init fails after the inits before it
(define (f) (let ((a (display "a")) (b (display "b")) (c)) a))
(f)
; stdout: 'ab'
; error: Error: let: malformed form: (let ((a (display "a")) (b (display "b")) (c)) a)
; status: 1
;;; case: a named let binding that is not a list fails after the inits before it
(let loop ((a (display "x")) 5) a)
; stdout: 'x'
; error: Error: let: malformed form: (let loop ((a (display "x")) 5) a)
; status: 1
;;; case: a dotted body runs its forms, then fails; a dotted and stops first when it can
(if (and (display "p") #f . 3) 'yes)
(define (h) (display "q") (display "r") . 7)
(h)
; stdout: 'pqr'
; error: Error: begin: malformed form: (begin (display "q") (display "r") . 7)
; status: 1
;;; case: a case clause with data that are not a list fails only when reached
(define (k x) (case x ((1) 'one) (2 'two) (else 'z)))
(k 1)
(k 3)
; expect: one
; error: Error: case: malformed form: (case x ((1) (quote one)) (2 (quote two)) (else (quote z)))
; status: 1
;;; case: a dotted application evaluates its operator and operands, then fails
(define (f) ((begin (display "op") car) (display "a") . 5))
(f)
; stdout: 'opa'
; error: Error: eval: improper argument list
; status: 1
;;; case: a global rebound between two calls of an analysed procedure
; A procedure sees a binding set after its first call; a definition made
; after the procedure was only for procedures made later (fresh).
(define scale (lambda (x) (* x 2)))
(define (use n) (list (scale n) (+ n 1)))
(use 1)
(set! scale (lambda (x) (* x 10)))
(use 1)
(set! + -)
(use 1)
(define (scale x) 'defined)
(define (fresh n) (list (scale n) (+ n 1)))
(list (use 1) (fresh 1))
; expect: (2 2)
; expect: (10 2)
; expect: (10 0)
; expect: ((10 0) (defined 0))
;;; case: a builtin rebound while the form that computes it in place is running
; The operator is evaluated before the operands: the call that rebinds car
; runs after car was found, so the builtin is applied to its value; the next
; call finds the new binding. Both are computed where car is in place.
(define (swap!) (set! car cdr) '(1 2))
(define (first) (car (swap!)))
(first)
(first)
(define (second p) (car p))
(second '(3 4))
; expect: 1
; expect: (2)
; expect: (4)
;;; case: calls that leave parameters unbound find the names further out, where they are
(define b 'global-b)
(define (two a b) (list a b))
(define (call-one) (two 1))
(list (call-one) (two 1 2) (call-one))
(define (outer a) (lambda (a b) (list a b)))
((outer 'outer-a) 'inner-a)
; expect: ((1 global-b) (1 2) (1 global-b))
; expect: (inner-a global-b)
;;; case: an eval builtin in a loop analyses each datum it is given
(define (run n acc) (if (= n 0) acc (run (- n 1) (+ acc (eval (list '* n n))))))
(run 100 0)
(define d '(let ((x 2)) (* x x)))
(list (eval d) (eval d) (eval (list 'if #f 1)))
; expect: 338350
; expect: (4 4 #<void>)
;;; case: eval of a few hundred thousand fresh datums runs in little memory
; Each datum's analysis is freed when its evaluation ends: under the limit on
; the address space, a fault that kept them would run out of memory.
; Sanitizer builds, which reserve far more address space, run it without the
; limit.
; setup: printf '%s\n' "(define (evals n acc) (if (= n 0) acc (evals (- n 1) (+ acc (eval (list 'let (list (list 'x n)) (list '* 'x 2)))))))" "(display (evals 300000 0))" > evals.scm
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 131072; "$VESKER" evals.scm > out.txt 2>&1; echo " $?" >> out.txt)
(display (file->string "out.txt"))
; expect: 90000300000 0
