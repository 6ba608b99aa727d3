;;; case: a define-macro in the middle of a body is used later in the same body
; only: full
(define (f) (define-macro (twice e) (list 'begin e e)) (twice (display "t")) 'done)
(f)
(begin (define-macro (thrice e) (list 'begin e e e)) (thrice (display "u")) (newline))
; stdout: 'tt'
; expect: done
; expect: uuu
;;; case: a macro with a side effect is expanded on every pass of a loop
; only: full
(define expansions 0)
(define-macro (counted e) (set! expansions (+ expansions 1)) e)
(define (loop n acc) (if (= n 0) acc (loop (- n 1) (counted (+ acc n)))))
(list (loop 10 0) expansions)
(let walk ((i 0)) (when (< i 5) (counted i) (walk (+ i 1))))
expansions
; expect: (55 10)
; expect: 15
;;; case: a name first called as a procedure, then defined as a macro
; only: full
(define (m x) (list 'procedure x))
(define (use) (m (+ 1 2)))
(use)
(define-macro (m x) (list 'quote (list 'macro x)))
(use)
; expect: (procedure 3)
; expect: (macro (+ 1 2))
;;; case: quasiquote in a body evaluates its unquoted parts each time, in order
; only: full
(define (q x) `(a ,(begin (display x) x) ,@(list x (+ x 1)) (b ,(* x 10))))
(list (q 1) (q 2))
; stdout: '12((a 1 1 2 (b 10)) (a 2 2 3 (b 20)))\n'
;;; case: expansions still run after later ones are made and given up
; Each expansion's analysis is freed once the activation that runs it has
; moved on; these are the ways it might still be running then: an expansion
; whose tail is a macro use, one that waits for a recursion through the same
; macro, one left by a caught error, one the same list every time, one nested
; deeper than the analysis takes at once, and a procedure an expansion made.
; only: full
(define-macro (my-if c a b) `(cond (,c ,a) (else ,b)))
(define-macro (step n acc) `(my-if (= ,n 0) ,acc (walk (- ,n 1) (+ ,acc 1))))
(define (walk n acc) (step n acc))
(walk 1000 0)
(define (depth n) (my-if (= n 0) 0 (+ 1 (depth (- n 1)))))
(depth 2000)
(define-macro (fails x) `(begin (my-if #t 0 1) (car ,x)))
(define (try n caught)
  (my-if (= n 0)
         caught
         (try (- n 1) (+ caught (with-error-handler (lambda (e) 1) (lambda () (fails n)))))))
(try 50 0)
(define-macro (same) '(+ 1 2))
(define (sum-same n acc) (if (= n 0) acc (sum-same (- n 1) (+ acc (same)))))
(sum-same 100 0)
(define-macro (nest k) (let build ((k k) (x 0)) (if (= k 0) x (build (- k 1) (list '+ 1 x)))))
(list (nest 600) (nest 600) (my-if #f 0 (nest 300)))
(define-macro (adder n) `(lambda (x) (my-if (> x 0) (+ x ,n) (quote none))))
(define add5 (adder 5))
(depth 10)
(list (add5 1) (add5 0) ((adder 7) 1))
; expect: 1000
; expect: 2000
; expect: 50
; expect: 300
; expect: (600 600 300)
; expect: 10
; expect: (6 none 8)
;;; case: a macro used a few hundred thousand times, in tail position and not, runs in little memory
; The expansions' analyses, made anew at each use, are freed as they are
; done with: under the limit on the address space, a fault that kept them
; would run out of memory. Sanitizer builds, which reserve far more address
; space, run it without the limit.
; only: full
; setup: printf '%s\n' "(define-macro (bump! v) (list 'set! v (list '+ v 1)))" "(define-macro (again n acc) (list 'loop (list '- n 1) acc))" "(define (loop n acc) (if (= n 0) acc (begin (bump! acc) (again n acc))))" "(display (loop 300000 0))" > loop.scm
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 131072; "$VESKER" loop.scm > out.txt 2>&1; echo " $?" >> out.txt)
(display (file->string "out.txt"))
; expect: 300000 0
