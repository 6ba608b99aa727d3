;;; case: procedures keep the bindings their chains held when first called, and see later ones
; Each body is called before and after the redefinitions; a body made later
; from the same text, and one made early but first called late, as well.
(define (helper x) (* x 10))
(define scale 3)
(define (f x) (list (helper x) (* scale x) (+ x 1) (car (list x)) (- x 1)))
(f 1)
(define (helper x) (* x 100))
(define scale 4)
(set! scale 5)
(define (pre x) (list (+ x 1) (car (list x))))
(define site '(lambda (x) (list (helper x) scale (+ x 1) (car (list x)))))
((eval site) 2)
(define (+ a b) (list 'plus a b))
(define (car p) 'my-car)
(list (f 1) (pre 1))
((eval site) 2)
(define (g x) (+ x (car x)))
(g 7)
(define (dec x) (- x 1))
(list (dec 5) (dec 6))
(set! - *)
(list (dec 5) (dec 6) (f 2))
; expect: (10 3 2 1 0)
; expect: (200 5 3 2)
; expect: ((10 3 2 1 0) (2 1))
; expect: (200 5 (plus 2 1) my-car)
; expect: (plus 7 my-car)
; expect: (4 5)
; expect: (5 6 (20 6 3 2 2))
;;; case: a name a body found in one global binding is looked up again once it has two or one is set
(define (use-later x) (list (later x) later-var))
(define (later x) (list 'first x))
(define later-var 'one)
(use-later 1)
(use-later 2)
(define (later x) (list 'second x))
(use-later 3)
(define later-var 'two)
(use-later 4)
(set! later-var 'three)
(use-later 5)
(define (loop n acc) (if (= n 0) acc (loop (- n 1) (cons (use-later n) acc))))
(loop 2 '())
; expect: ((first 1) one)
; expect: ((first 2) one)
; expect: ((second 3) one)
; expect: ((second 4) two)
; expect: ((second 5) three)
; expect: (((second 1) three) ((second 2) three))
;;; case: define inside a body binds globally, also a name the body's chain already holds
; g captured y = 1, so its set! and its lookup find that node, while its
; define pushes a new global node each call.
(define (f) (define y 5) y)
(f)
y
(define y 1)
(define (g) (define y 6) (set! y (+ y 1)) y)
(g)
y
(g)
y
(define (h a) (define a 9) (define (inner) a) (list a (inner) (a-fn)))
(define (a-fn) 'a-fn)
(list (h 3) a)
(define (k n) (if (= n 0) (begin (define k-done n) 'end) (k (- n 1))))
(list (k 3) k-done)
(define (m x) (let ((x 2)) (define x 3) (list x (let* ((x 4) (x (+ x 1))) x))))
(list (m 1) x)
; expect: 5
; expect: 5
; expect: 2
; expect: 6
; expect: 3
; expect: 6
; expect: ((3 3 a-fn) 9)
; expect: (end 0)
; expect: ((2 5) 3)
;;; case: missing parameters fall through to outer bindings, surplus operands are evaluated in order
(define b 'global-b)
(define c 'global-c)
(define (f a b c) (list a b c (if b 1 2)))
(list (f 1) (f 1 2 3) (f 1 2) (f 1 2 3) (f 1))
(define (mk b) (lambda (a b) (list a b)))
(define g (mk 'outer-b))
(list (g 1) (g 1 2) (g 1))
(define (countdown n acc x) (if (= n 0) (list acc x) (countdown (- n 1) (+ acc n))))
(define x 'global-x)
(countdown 3 0)
(define (five a b c d e) (list a b c d e))
(define e 'global-e)
(list (five 1 2 3 4 5) (five 1 2 3 4))
(define (eff tag) (display tag) tag)
(define (two a b) (list a b))
(two (eff 1) (eff 2) (eff 3) (eff 4) (eff 5) (eff 6))
(define (tail-two) (two (eff 'a) (eff 'b) (eff 'c)))
(tail-two)
(define (zero) 'z)
(define (nontail) (list (two (eff 7) (eff 8) (eff 9)) (zero (eff 10))))
(nontail)
(define (rest1 a . r) (list a r))
(define r 'global-r)
(list (rest1 1 2 3) (rest1 1) (rest1 1 2))
(rest1)
; stdout: '((1 global-b global-c 1) (1 2 3 1) (1 2 global-c 1) (1 2 3 1) (1 global-b global-c 1))\n((1 outer-b) (1 2) (1 outer-b))\n(6 global-x)\n((1 2 3 4 5) (1 2 3 4 global-e))\n123456(1 2)\nabc(a b)\n78910((7 8) z)\n((1 (2 3)) (1 ()) (1 (2)))\n'
; error: Error: unbound variable: a
; status: 1
;;; case: leaf bodies read parameters, free names of the closure's frame and late globals, and follow a builtin rebound inside them
(define (second l) (car (cdr l)))
(define (add k) (lambda (x) (+ x k)))
(define add1 (add 1))
(define add2 (add 2))
(define (both x) (list (add1 x) (add2 x) (add1 (add2 x))))
(display (list (second '(1 2 3)) (both 10)))
(newline)
(define (later x) (+ x not-yet))
(define not-yet 5)
(display (later 1))
(newline)
(define (pick a b c d) (list d c b a))
(display (pick 1 2 3 4 (display "surplus ")))
(newline)
(define (inner x) (car (cdr x)))
(define saved-cdr cdr)
(define (use) (inner '(1 2 3)))
(display (use))
(set! cdr (lambda (l) (saved-cdr (saved-cdr l))))
(display (use))
(set! cdr saved-cdr)
(display (use))
(newline)
(define (one x) x)
(define x 'outer)
(display (list (one) (one 1)))
(newline)
(define (deep l) (car (car (cdr l))))
(display (deep '(1 (2 3))))
(newline)
(deep '(1 2))
; stdout: '(2 (11 12 13))\n6\nsurplus (4 3 2 1)\n232\n(outer 1)\n2\n'
; error: Error: car: not a pair: 2
; status: 1
;;; case: a rest parameter is bound to the very pairs apply was given
(define (all . r) r)
(define (tail1 a . r) r)
(define (tail2 a b . r) r)
(define l (list 1 2 3 4))
(list (eqv? (apply all l) l) (eqv? (apply tail1 l) (cdr l)) (eqv? (apply tail2 l) (cdr (cdr l))))
(define (via-body) (eqv? (apply tail1 l) (cdr l)))
(list (via-body) (via-body))
(define (via-tail) (apply tail2 l))
(eqv? (via-tail) (cdr (cdr l)))
(define (pass . r) (apply all r))
(eqv? (apply pass l) l)
(define (callit) (all 1 2))
(list (eqv? (callit) (callit)) (callit))
; expect: (#t #t #t)
; expect: (#t #t)
; expect: #t
; expect: #t
; expect: (#f (1 2))
;;; case: set! of parameters, let names, captured variables and globals from inside bodies
(define counter 0)
(define (bump!) (set! counter (+ counter 1)) counter)
(list (bump!) (bump!) counter)
(define (p a b) (set! a (+ a b)) (set! b (* a 2)) (list a b))
(list (p 1 2) (p 1 2))
(define (q x) (let ((y x) (z 0)) (set! y (+ y 1)) (let* ((w y)) (set! z (+ w y)) (set! x 'changed) (list x y z w))))
(list (q 5) (q 5))
(define (make-counter start) (lambda () (set! start (+ start 1)) start))
(define c1 (make-counter 10))
(define c2 (make-counter 100))
(list (c1) (c1) (c2) (c1) (c2))
(define (make-acc) (let ((total 0) (calls 0)) (lambda (n) (set! total (+ total n)) (set! calls (+ calls 1)) (list total calls))))
(define acc (make-acc))
(list (acc 5) (acc 7))
(define (capture-all a b c d e f) (lambda (g) (set! a (+ a g)) (list a b c d e f g)))
(define ca (capture-all 1 2 3 4 5 6))
(list (ca 10) (ca 10))
(define (closures n) (let loop ((i 0) (acc '())) (if (= i n) acc (loop (+ i 1) (cons (lambda () i) acc)))))
(map (lambda (f) (f)) (closures 3))
(define (adders l) (map (lambda (x) (lambda (y) (+ x y))) l))
(map (lambda (f) (f 10)) (adders '(1 2 3)))
(define (shadow-set x) (let ((x 1)) (set! x 2) x))
(list (shadow-set 9) (shadow-set 9))
(define (counted-loop n) (let loop ((i 0)) (when (< i n) (set! n (- n 1)) (set! counter (+ counter 1)) (loop (+ i 1)))) (list n counter))
(counted-loop 10)
; expect: (1 2 2)
; expect: ((3 6) (3 6))
; expect: ((changed 6 12 6) (changed 6 12 6))
; expect: (11 12 101 13 102)
; expect: ((5 1) (12 2))
; expect: ((11 2 3 4 5 6 10) (21 2 3 4 5 6 10))
; expect: (2 1 0)
; expect: (11 12 13)
; expect: (2 2)
; expect: (5 7)
;;; case: a macro defined while a body runs is used there and in later calls, and one named like a procedure replaces it
; only: full
(define (twice-of x) (list 'proc x))
(define (f a b)
  (define-macro (twice-of x) (list 'list (list 'quote 'mac) x x))
  (list (twice-of a) (twice-of b)))
(list (f 1 2) (f 3 4) (twice-of 5))
(define (mk-mac) (define-macro (swap-args a b) (list 'list b a)) 'made)
(define (g a b) (let ((c (* a b))) (mk-mac) (list (swap-args a b) c a b (swap-args c a))))
(list (g 2 3) (g 4 5))
(define (helper x) (list 'helper x))
(define (uses x y) (let ((z (+ x y))) (list (helper x) (helper z) z)))
(list (uses 1 2) (uses 1 2))
(define-macro (helper x) (list 'quote (list 'macro x)))
(list (uses 1 2) (uses 3 4))
(define (loop-uses n acc) (if (= n 0) acc (loop-uses (- n 1) (cons (helper n) acc))))
(loop-uses 2 '())
(define-macro (helper x) (list 'quote (list 'macro2 x)))
(loop-uses 2 '())
(define (tail-helper x) (helper x))
(tail-helper 9)
(define (qq a b) (let ((c (+ a b))) `(a ,a b ,b c ,c ,@(list a b))))
(list (qq 1 2) (qq 3 4))
; expect: (((mac 1 1) (mac 2 2)) ((mac 3 3) (mac 4 4)) (mac 5 5))
; expect: (((3 2) 6 2 3 (2 6)) ((5 4) 20 4 5 (4 20)))
; expect: (((helper 1) (helper 3) 3) ((helper 1) (helper 3) 3))
; expect: (((macro x) (macro z) 3) ((macro x) (macro z) 7))
; expect: ((macro n) (macro n))
; expect: ((macro2 n) (macro2 n))
; expect: (macro2 x)
; expect: ((a 1 b 2 c 3 1 2) (a 3 b 4 c 7 3 4))
;;; case: a million tail calls through every kind of form run in constant space
; The loop runs under a limit on the address space that leaves the
; evaluator's stack far too small for a million nested evaluations
; (sanitizer builds reserve more than that for themselves and run it
; without the limit).
; only: full gc
; setup: if [ "$(basename "$VESKER")" = vesker-full ]; then printf "(define-macro (go . args) (cons 'step args))" > hook.scm; else printf "(define (go n acc) (step n acc))" > hook.scm; fi
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 200000; "$VESKER" hook.scm "$TESTS/fixtures/compiled-loop.scm" >out 2>&1; echo $? >>out)
(display (file->string "out"))
; expect: 1000000
; expect: 0
;;; case: a million tail calls through every kind of form finish in the lite build
; only: lite
; setup: printf "(define (go n acc) (step n acc))" > hook.scm
; setup: "$VESKER" hook.scm "$TESTS/fixtures/compiled-loop.scm" >out 2>&1; echo $? >>out
(display (file->string "out"))
; expect: 1000000
; expect: 0
;;; case: wrong operands to builtins computed in place, in tail and other positions, and unbound names
; Each line of the fixture is a program of its own: its status, what it
; printed, and its message.
; setup: while IFS= read -r line; do printf '%s' "$line" | "$VESKER" >o 2>e; echo "$?|$(cat o)|$(cat e)"; done < "$TESTS/fixtures/compiled-errors.txt" > out
(display (file->string "out"))
; expect: 1||Error: car: not a pair: 5
; expect: 1||Error: car: not a pair: 5
; expect: 1||Error: cdr: not a pair: ()
; expect: 1||Error: +: not an integer: "a"
; expect: 1||Error: +: not an integer: "a"
; expect: 1||Error: -: not an integer: a
; expect: 1||Error: *: not an integer: #t
; expect: 1||Error: <: not an integer: b
; expect: 1||Error: =: not an integer: (1)
; expect: 1||Error: vector-ref: index out of range: 10
; expect: 1||Error: vector-ref: index out of range: -1
; expect: 1||Error: vector-ref: not a vector: v
; expect: 1||Error: vector-set!: index out of range: 2
; expect: 1||Error: vector-set!: not an integer: x
; expect: 1||Error: quotient: division by zero
; expect: 1||Error: remainder: division by zero
; expect: 1||Error: modulo: division by zero
; expect: 1||Error: modulo: not an integer: "1"
; expect: 1||Error: zero?: not an integer: a
; expect: 1||Error: zero?: not an integer: a
; expect: 1||Error: car: not a pair: ()
; expect: 1||Error: +: not an integer: a
; expect: 1||Error: cons: missing argument
; expect: 0|1|
; expect: 1||Error: car: missing argument
; expect: 1||Error: unbound variable: undefined-name
; expect: 1||Error: unbound variable: undefined-name
; expect: 1||Error: unbound variable: undefined-name
; expect: 1||Error: unbound variable: undefined-name
; expect: 1||Error: unbound variable: undefined-fn
; expect: 1||Error: unbound variable: undefined-fn
; expect: 1||Error: not a procedure
; expect: 1||Error: not a procedure
; expect: 1|eff|Error: not a procedure
; expect: 1||Error: car: not a pair: 1
; expect: 1||Error: car: not a pair: 1
; expect: 1||Error: vector-ref: missing argument
; expect: 1||Error: vector-set!: missing argument
; expect: 1||Error: eqv?: missing argument
; expect: 0|#f|
; expect: 1||Error: car: not a pair: 2
; expect: 1||Error: car: not a pair: 3
; expect: 1||Error: +: not an integer: a
; expect: 1||Error: string-append: not a string: 1
; expect: 1||Error: length: not a proper list: 5
; expect: 1||Error: car: not a pair: 3
; expect: 1||Error: +: not an integer: a
; expect: 1||Error: -: not an integer: "s"
; expect: 0|(10 0 8 -2)|
; expect: 1||Error: +: not an integer: #t
;;; case: unbounded non-tail recursion through each kind of operand ends at the stack's limit
; Each line of the fixture recurses without end from another position; run
; under a limit on the address space, which makes the stack small (sanitizer
; builds run without it).
; setup: while IFS= read -r line; do (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 262144; printf '%s' "$line" | "$VESKER" >o 2>e; echo "$?|$(cat o)|$(cat e)"); done < "$TESTS/fixtures/compiled-deep.txt" > out
(display (file->string "out"))
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
;;; case: the entry pairs hash-table->alist hands out follow the table until the key is deleted
(define h (make-hash-table))
(hash-table-set! h 'a 1)
(hash-table-set! h "s" 2)
(define (entry k al) (assoc k al))
(define al (hash-table->alist h))
(list (entry 'a al) (entry "s" al))
(hash-table-set! h 'a 10)
(define (upd k) (hash-table-set! h k (+ (hash-table-ref h k) 1)) (hash-table-ref/default h k 0))
(list (upd "s") (upd "s"))
(list (entry 'a al) (entry "s" al) (hash-table-ref h 'a))
(define e (entry 'a (hash-table->alist h)))
(hash-table-delete! h 'a)
(hash-table-set! h 'a 12)
(list e (entry 'a al) (entry 'a (hash-table->alist h)) (eqv? e (entry 'a (hash-table->alist h))))
; expect: ((a . 1) ("s" . 2))
; expect: (3 4)
; expect: ((a . 10) ("s" . 4) 10)
; expect: ((a . 10) (a . 10) (a . 12) #f)
