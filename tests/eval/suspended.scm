;;; case: the operator first, then the operands left to right, where some call closures and others are computed in place
; eff prints its tag when its operand is evaluated. Parameters left without an
; operand fall through to the globals; surplus operands are evaluated all the
; same; a rest parameter takes what is left. show runs each thunk at the top,
; where the evaluator nests its parts in activations of their own, and again
; under 20000 pending calls, where the native stack is deep enough that it
; suspends them on the frame stack instead; both give the same.
(define (eff tag v) (display tag) (display " ") v)
(define (id x) x)
(define (three a b c) (list a b c))
(define (five a b c d e) (list a b c d e))
(define (rest a . r) (list a r))
(define (all . r) r)
(define (six a b c d e f . r) (list a b c d e f r))
(define b 'global-b)
(define c 'global-c)
(define d 'global-d)
(define e 'global-e)
(define (deep n f) (if (= n 0) (f) (car (list (deep (- n 1) f)))))
(define (show f) (write (f)) (display " | ") (write (deep 20000 f)) (newline))
(show (lambda () (three (eff 'a 1) 2 (eff 'c 3))))
(show (lambda () (three 1 (eff 'b 2) (id 3) (eff 'd 4) (eff 'e 5))))
(show (lambda () (three (eff 'x 1) (id 2))))
(show (lambda () (three (eff 'y 1))))
(show (lambda () (five (eff 1 1) 2 (eff 3 3))))
(show (lambda () (five (eff 1 1) 2 (eff 3 3) 4 (id 5) (eff 6 6) (eff 7 7))))
(show (lambda () (rest (eff 'r1 1) 2 (eff 'r3 3) (id 4))))
(show (lambda () (rest (eff 'r0 0))))
(show (lambda () (all (eff 'q1 1) (id 2) 3 (eff 'q4 4) 5 6 7)))
(show (lambda () (six 1 (id 2) 3 (eff 4 4) 5 (id 6) (eff 7 7) 8)))
(show (lambda () ((eff 'op three) (eff 'o1 1) (id 2) (eff 'o3 3))))
(show (lambda () ((begin (display "op ") id) (eff 'arg 9))))
(show (lambda () (three (three (id 1) (eff 'i2 2) 3) (eff 'o2 4) (three 5 (id 6) (eff 'i7 7)))))
(show (lambda () (+ 1 (id 2) (eff 'plus 3) 4)))
(show (lambda () (cons (eff 'c1 1) (eff 'c2 2))))
(show (lambda () (list (eff 'l1 1) (id 2) 3)))
(show (lambda () (list (id 1) (eff 'l2 2) (eff 'l3 3) 4 (eff 'l5 5))))
(show (lambda () (car (eff 'car '(1 2)) (eff 'surplus 2))))
(show (lambda () (if (eff 'test #f) (eff 'then 1) (eff 'else 2))))
(show (lambda () (if (if (id #t) (eff 'inner #f) #t) 'yes 'no)))
(show (lambda () (let ((x (eff 'let1 1)) (y (id 2))) (list x y (eff 'body 3)))))
; expect: a c (1 2 3) | a c (1 2 3)
; expect: b d e (1 2 3) | b d e (1 2 3)
; expect: x (1 2 global-c) | x (1 2 global-c)
; expect: y (1 global-b global-c) | y (1 global-b global-c)
; expect: 1 3 (1 2 3 global-d global-e) | 1 3 (1 2 3 global-d global-e)
; expect: 1 3 6 7 (1 2 3 4 5) | 1 3 6 7 (1 2 3 4 5)
; expect: r1 r3 (1 (2 3 4)) | r1 r3 (1 (2 3 4))
; expect: r0 (0 ()) | r0 (0 ())
; expect: q1 q4 (1 2 3 4 5 6 7) | q1 q4 (1 2 3 4 5 6 7)
; expect: 4 7 (1 2 3 4 5 6 (7 8)) | 4 7 (1 2 3 4 5 6 (7 8))
; expect: op o1 o3 (1 2 3) | op o1 o3 (1 2 3)
; expect: op arg 9 | op arg 9
; expect: i2 o2 i7 ((1 2 3) 4 (5 6 7)) | i2 o2 i7 ((1 2 3) 4 (5 6 7))
; expect: plus 10 | plus 10
; expect: c1 c2 (1 . 2) | c1 c2 (1 . 2)
; expect: l1 (1 2 3) | l1 (1 2 3)
; expect: l2 l3 l5 (1 2 3 4 5) | l2 l3 l5 (1 2 3 4 5)
; expect: car surplus 1 | car surplus 1
; expect: test else 2 | test else 2
; expect: inner no | inner no
; expect: let1 body (1 2 3) | let1 body (1 2 3)
;;; case: builtins not computed in place take the values of operands that call closures, in order
(define (eff tag v) (display tag) (display " ") v)
(define (id x) x)
(define (five a b c d e) (list a b c d e))
(define (deep n f) (if (= n 0) (f) (car (list (deep (- n 1) f)))))
(define (show f) (write (f)) (display " | ") (write (deep 20000 f)) (newline))
(show (lambda () (append (eff 'a1 '(1)) (eff 'a2 '(2)))))
(show (lambda () (string-append "a" (eff 's2 "b") (id "c") (eff 's4 "d"))))
(show (lambda () (apply five (eff 'args (list (id 1) 2 3 4 (eff 5 5))))))
(show (lambda () (apply (eff 'proc five) (eff 'args '(1 2 3 4 5)))))
(show (lambda () (map (lambda (x) (eff x (* x x))) (eff 'list '(1 2 3)))))
(show (lambda () (filter (lambda (x) (odd? (id x))) (eff 'f '(1 2 3 4 5)))))
(show (lambda () (fold-left (lambda (a x) (+ a (id x))) (eff 'init 0) '(1 2 3))))
(show (lambda () (vector (eff 'v1 1) (id 2))))
(show (lambda () (hash-table-ref (let ((h (make-hash-table))) (hash-table-set! h (id 'k) (eff 'val 9)) h) (id 'k))))
(show (lambda () (call-with-values (lambda () (values (id 1) (eff 'v 2))) list)))
(show (lambda () (equal? (list (id 1) (list (id 2))) (list 1 (list (eff 'eq 2))))))
(show (lambda () (+ 1 (eval '(id 41)))))
; expect: a1 a2 (1 2) | a1 a2 (1 2)
; expect: s2 s4 "abcd" | s2 s4 "abcd"
; expect: 5 args (1 2 3 4 5) | 5 args (1 2 3 4 5)
; expect: proc args (1 2 3 4 5) | proc args (1 2 3 4 5)
; expect: list 1 2 3 (1 4 9) | list 1 2 3 (1 4 9)
; expect: f (1 3 5) | f (1 3 5)
; expect: init 6 | init 6
; expect: v1 #(1 2) | v1 #(1 2)
; expect: val 9 | val 9
; expect: v (1 2) | v (1 2)
; expect: eq #t | eq #t
; expect: 42 | 42
;;; case: an error in or after an operand that calls a closure comes after the effects before it
; Each line of the fixture is a program of its own: its status, what it
; printed, and its message. Each runs its last call at the top and again
; under 20000 pending calls, where the evaluator suspends rather than nests;
; a line shows both outcomes only when they differ.
; setup: printf '(define (top f) (f))' > top.scm; printf '(define (deep n f) (if (= n 0) (f) (car (list (deep (- n 1) f)))))(define (top f) (deep 20000 f))' > deep.scm
; setup: while IFS= read -r line; do a=$(printf '%s' "$line" | cat top.scm - | "$VESKER" 2>e; echo "|$?|$(cat e)"); b=$(printf '%s' "$line" | cat deep.scm - | "$VESKER" 2>e; echo "|$?|$(cat e)"); if [ "$a" = "$b" ]; then echo "$a"; else echo "$a <> $b"; fi; done < "$TESTS/fixtures/suspended-errors.txt" > out
(display (file->string "out"))
; expect: s|1|Error: +: not an integer: "str"
; expect: s|1|Error: <: not an integer: x
; expect: asb|1|Error: -: not an integer: "str"
; expect: ee|1|Error: not a procedure
; expect: ee|1|Error: not a procedure
; expect: |1|Error: unbound variable: undefined-op
; expect: e|1|Error: unbound variable: undefined-var
; expect: e|1|Error: unbound variable: undefined-var
; expect: e|1|Error: cons: missing argument
; expect: e|1|Error: eqv?: missing argument
; expect: ee|1|Error: vector-set!: not an integer: #(1)
; expect: ee|1|Error: car: not a pair: 1
; expect: e|1|Error: vector-ref: index out of range: 3
; expect: e|1|Error: quotient: division by zero
; expect: ee|1|Error: string-append: not a string: (1)
; expect: e|1|Error: length: not a proper list: 5
; expect: e|1|Error: car: not a pair: 1
; expect: e|1|Error: car: not a pair: 2
; expect: |1|Error: car: not a pair: 0
; expect: |1|Error: cdr: not a pair: end
; expect: |1|Error: car: not a pair: 0
; expect: |1|Error: unbound variable: undefined-thing
; expect: |1|Error: unbound variable: undefined-fn
; expect: |1|Error: cdr: not a pair: 4
; expect: |1|Error: +: not an integer: x
;;; case: --backtrace: an error under suspended operands and tests names every call, innermost first
; The test of test's if, the operands of list and cons and a call through
; map wait while leaf fails; down's last call is in tail position and takes
; the place of its own.
; setup: printf '(define (leaf x)\n  (car x))\n(define (mid x)\n  (+ 1 (leaf x)))\n(define (test x)\n  (if (mid x) (quote a) (quote b)))\n(define (top x)\n  (list (test (list 1)) (map (lambda (y) (test y)) (list x))))\n(define (down n x)\n  (if (= n 0) (top x) (cons n (down (- n 1) x))))\n(display "start")\n(down 2 5)\n(display "never")\n' > deep.scm
; args: --backtrace deep.scm
; stdout: 'start'
; error: Error: car: not a pair: 5
; error:   while evaluating the form at deep.scm:12
; error:   in leaf, called at deep.scm:4
; error:   in mid, called at deep.scm:6
; error:   in test, called at deep.scm:8
; error:   in an anonymous procedure, called by map
; error:   in map, called at deep.scm:8
; error:   in top, called at deep.scm:10
; error:   in down, called at deep.scm:10
; error:   in down, called at deep.scm:12
; status: 1
;;; case: --backtrace: the same error under 20000 pending calls, where the evaluator suspends rather than nests
; setup: printf '(define (leaf x)\n  (car x))\n(define (mid x)\n  (+ 1 (leaf x)))\n(define (test x)\n  (if (mid x) (quote a) (quote b)))\n(define (top x)\n  (list (test (list 1)) (map (lambda (y) (test y)) (list x))))\n(define (down n x)\n  (if (= n 0) (top x) (cons n (down (- n 1) x))))\n(define (deep n f)\n  (if (= n 0) (f) (car (list (deep (- n 1) f)))))\n(display "start")\n(deep 20000 (lambda () (down 2 5)))\n(display "never")\n' > deep.scm
; args: --backtrace deep.scm
; stdout: 'start'
; error: Error: car: not a pair: 5
; error:   while evaluating the form at deep.scm:14
; error:   in leaf, called at deep.scm:4
; error:   in mid, called at deep.scm:6
; error:   in test, called at deep.scm:8
; error:   in an anonymous procedure, called by map
; error:   in map, called at deep.scm:8
; error:   in top, called at deep.scm:10
; error:   in down, called at deep.scm:10
; error:   in down, called at deep.scm:14
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   in deep, called at deep.scm:12
; error:   ... and 19988 more calls
; status: 1
;;; case: at the prompt an error deep in a recursion goes back to the loop, and later recursions run as deep
; The calls that returned before the error (ok, and the first operands of
; pair) leave nothing in the backtrace. The recursion a million calls deep
; after the failed one fits the collecting programs' heap only when the
; failed one's binding nodes no longer count.
(define (ok x) x)
(define (leaf x) (car x))
(define (pair a b) (cons a b))
(define (down n) (if (= n 0) (leaf n) (pair (ok n) (if (ok #t) (down (- n 1)) 0))))
(down 3)
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 100000)
(down 100000)
(define (test n) (if (= n 0) #t (if (test (- n 1)) (ok #t) #f)))
(test 1000000)
(list (count 10) (length (down-list 5)))
(define (down-list n) (if (= n 0) '() (cons n (down-list (- n 1)))))
(length (down-list 100000))
; args: -i
; expect: 100000
; expect: #t
; expect: 100000
; error: Error: car: not a pair: 0
; error:   while evaluating the form at <stdin>:10
; error:   in leaf, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:10
; error: Error: car: not a pair: 0
; error:   while evaluating the form at <stdin>:13
; error:   in leaf, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   in down, called at <stdin>:9
; error:   ... and 99981 more calls
; error: Error: unbound variable: down-list
; error:   while evaluating the form at <stdin>:16
;;; case: -i on a terminal: Ctrl-C stops a loop of deep recursions, and the next one runs whole
; tty
; args: -i --no-backtrace
; stdin: '(define (down n) (if (= n 0) 0 (+ 1 (if (down (- n 1)) (- n 1) 0))))\n(let loop () (down 100000) (loop))\n\x03(down 300000)\n\x04'
; stdout: 'vesker> vesker> vesker> 300000\nvesker> '
; error: Error: interrupted
;;; case: a macro defined while an operand or a test is evaluated is used by the rest of the body
; only: full
(define (pass x) x)
(define (under n f) (if (= n 0) (f) (pass (under (- n 1) f))))
(define (id x) x)
(define (def-twice) (define-macro (twice x) (list 'list x x)) 'defined)
(define (use-later a) (list (id a) (def-twice) (twice a) (id (twice (+ a 1)))))
(under 20000 (lambda () (list (use-later 1) (use-later 2))))
(define (def-swap) (define-macro (swap a b) (list 'list b a)) 'swap)
(define (in-test x) (if (id (def-swap)) (swap x (id 1)) 'no))
(under 20000 (lambda () (in-test 5)))
(define (in-sum x) (+ (id x) (begin (define-macro (inc y) (list '+ y 1)) 1) (inc (id x))))
(under 20000 (lambda () (list (in-sum 10) (in-sum 20))))
(define (helper x) (list 'proc x))
(define (shadowed x) (list (helper x) (id (begin (define-macro (helper y) (list 'quote (list 'mac y))) 0)) (helper x)))
(under 20000 (lambda () (list (shadowed 1) (shadowed 2))))
(define (deep n) (if (= n 0) (begin (define-macro (late z) (list 'quote z)) 0) (+ 1 (deep (- n 1)))))
(define (after n) (list (deep n) (late q) (id (late r))))
(under 20000 (lambda () (after 1000)))
(define (as-operator x) (list (id x) ((begin (define-macro (opm q) (list 'quote q)) id) (opm x)) (opm y)))
(under 20000 (lambda () (as-operator 4)))
; expect: ((1 defined (1 1) (2 2)) (2 defined (2 2) (3 3)))
; expect: (1 5)
; expect: (22 42)
; expect: (((proc 1) 0 (mac x)) ((mac x) 0 (mac x)))
; expect: (1000 q r)
; expect: (4 x y)
;;; case: set! of a global or of a builtin's name inside an operand is seen by the rest of the body; a define only later
; A define pushes a new global binding, which procedures made before it do
; not see (they find the binding their chain held); set! changes the binding
; itself, so that in-place computing of + and cdr must notice it.
(define (pass x) x)
(define (under n f) (if (= n 0) (f) (pass (under (- n 1) f))))
(define (id x) x)
(define g 1)
(define (bump!) (set! g (+ g 1)) g)
(define (reads) (list g (bump!) g (+ g (bump!) g) g))
(under 20000 (lambda () (reads)))
(define (sets-in-test) (if (id (begin (set! g #f) 1)) g 'no))
(under 20000 (lambda () (sets-in-test)))
(define (redef-car) (define (car x) (list 'my-car x)) 'redefined)
(define (use l) (list (car l) (id (redef-car)) (car l) ((eval '(lambda (p) (car p))) l) (car (id l))))
(under 20000 (lambda () (use '(1 2))))
(under 20000 (lambda () (car '(1 2))))
(define (set-cdr) (set! cdr (lambda (x) (list 'set-cdr x))) 'set)
(define (use2 l) (list (cdr l) (id (set-cdr)) (cdr l) (cdr (id l)) (if (cdr (id l)) 'yes 'no)))
(under 20000 (lambda () (use2 '(1 2))))
(define (set-plus) (set! + (lambda (a b) (list 'plus a b))) 'plus)
(define (use3 n) (list (+ n 1) (id (set-plus)) (+ n 1) (+ (id n) 1)))
(under 20000 (lambda () (use3 5)))
(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))
(define (fact-set n) (if (= n 0) (begin (set! fact (lambda (k) 'gone)) 1) (* n (fact-set (- n 1)))))
(under 20000 (lambda () (list (fact-set 5) (fact 5))))
; expect: (1 2 2 8 3)
; expect: #f
; expect: (1 redefined 1 (my-car (1 2)) 1)
; expect: (my-car (1 2))
; expect: ((2) set (set-cdr (1 2)) (set-cdr (1 2)) yes)
; expect: (6 plus (plus 5 1) (plus 5 1))
; expect: (120 gone)
;;; case: arenas opened inside operands and tests, at the bottom of a recursion and around one
; The figures are those of the same bodies evaluated with every operand
; nested; in an arena the bodies run form by form. Most run under 20000
; pending calls, where the evaluator suspends rather than nests.
; only: full gc
(define (pass x) x)
(define (under n f) (if (= n 0) (f) (pass (under (- n 1) f))))
(define (id x) x)
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define (sum l) (if (null? l) 0 (+ (car l) (sum (cdr l)))))
(define (in-arena n) (with-arena (lambda () (sum (build n '())))))
(under 20000 (lambda () (list (id 1) (in-arena 10) (id 2))))
(under 20000 (lambda () (arena-stats)))
(define (deep n) (if (= n 0) (in-arena 5) (+ 1 (deep (- n 1)))))
(under 20000 (lambda () (deep 1000)))
(under 20000 (lambda () (arena-stats)))
(define keep '())
(define (escape n) (with-arena (lambda () (set! keep (cons n keep)) (sum (list n n)))))
(define (deep2 n) (if (= n 0) 0 (+ (escape n) (deep2 (- n 1)))))
(under 20000 (lambda () (list (deep2 5) keep)))
(under 20000 (lambda () (arena-stats)))
(define (nested n) (with-arena (lambda () (list (id n) (with-arena (lambda () (sum (build n '())))) (deep 10)))))
(under 20000 (lambda () (list (nested 4) (id 0))))
(under 20000 (lambda () (arena-stats)))
(define (tst n) (if (with-arena (lambda () (> (sum (build n '())) 3))) 'big 'small))
(under 20000 (lambda () (list (tst 1) (tst 5))))
(under 20000 (lambda () (arena-stats)))
(define (in-arena-deep n) (with-arena (lambda () (deep n))))
(list (in-arena-deep 2000) (in-arena-deep 10))
(under 20000 (lambda () (arena-stats)))
; expect: (1 55 2)
; expect: (1 1 0 0 4800 0)
; expect: 1015
; expect: (2 2 0 0 7320 0)
; expect: (30 (1 2 3 4 5))
; expect: (7 2 5 0 7320 123)
; expect: ((4 10 25) 0)
; expect: (10 4 6 0 11904 113)
; expect: (small big)
; expect: (12 6 6 0 15216 85)
; expect: (2015 25)
; expect: (16 8 8 0 20256 105)
;;; case: heap-snapshot and heap-restore at the bottom of a recursion
; A restore with nothing newer in use gives the memory back. Values made
; after the token that wait as operands of the calls above stay whole: the
; restore is refused, or (where the collector had room below the token for
; them) gives back only memory that holds none of them, so that what is
; made after it cannot overwrite them.
(define (pass x) x)
(define (under n f) (if (= n 0) (f) (pass (under (- n 1) f))))
(define s 0)
(define (id x) x)
(define (pad) (list 'p 'q 'r 's))
(define (once) (set! s (heap-snapshot)) (heap-restore s) (eqv? (heap-snapshot) s))
(define (down n) (if (= n 0) (once) (if (id (down (- n 1))) #t #f)))
(define (down2 n) (if (= n 0) (list (once)) (list (car (down2 (- n 1))))))
(under 20000 (lambda () (list (down 1000) (down2 1000))))
(define (held n) (if (= n 0) (begin (heap-restore s) (list (pad) (pad))) (list (list n 'new) (held (- n 1)))))
(define (run-held) (set! s (heap-snapshot)) (held 3))
(under 20000 (lambda () (run-held)))
(define (held2 n) (if (= n 0) (begin (heap-restore s) (make-vector 100 (pad)) '()) (cons (id (list n)) (held2 (- n 1)))))
(define (run-held2) (set! s (heap-snapshot)) (let ((r (held2 100))) (list (length r) (car r) (apply + (map car r)))))
(under 20000 (lambda () (run-held2)))
(define (fresh n) (if (= n 0) (begin (heap-restore s) (make-vector 2 'r)) (vector (make-vector 2 n) (fresh (- n 1)))))
(define (run3) (set! s (heap-snapshot)) (fresh 3))
(under 20000 (lambda () (run3)))
(list (pad) (pad))
; expect: (#t (#t))
; expect: ((3 new) ((2 new) ((1 new) ((p q r s) (p q r s)))))
; expect: (100 (100) 5050)
; expect: #(#(3 3) #(#(2 2) #(#(1 1) #(r r))))
; expect: ((p q r s) (p q r s))
;;; case: non-tail recursion a hundred thousand and a million calls deep through an operand and through a test
; The collecting programs charge each level's binding node against the heap
; chunks not yet in use, so the deepest recursions come first, before garbage
; has made the heap grow.
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(define (test n) (if (= n 0) #t (if (test (- n 1)) #t #f)))
(define (down n) (if (= n 0) '() (cons n (down (- n 1)))))
(count 1000000)
(test 1000000)
(length (down 1000000))
(list (count 100000) (test 100000) (length (down 100000)))
; expect: 1000000
; expect: #t
; expect: 1000000
; expect: (100000 #t 100000)
; timeout: 120
;;; case: nested operands that call closures, tak, mutual and tree recursion
(define (id x) x)
(define (h x) (display "h") (* x 2))
(define (g x) (display "g") (+ x 1))
(define (f x) (display "f") (list x))
(define (nest x) (list (f (g (h x))) (g (h (g x))) (+ (g (h x)) (h (g x)))))
(nest 1)
(define (tak x y z) (if (not (< y x)) z (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y))))
(tak 18 12 6)
(define (ev n) (if (= n 0) 0 (+ 1 (od (- n 1)))))
(define (od n) (if (= n 0) 0 (* 2 (if (ev (- n 1)) 1 0))))
(ev 300000)
(define (walk n) (if (= n 0) 0 (id (id (+ 1 (walk (id (- n 1))))))))
(walk 100000)
(define (mk d) (if (= d 0) 1 (cons (mk (- d 1)) (mk (- d 1)))))
(define (sum-tree t) (if (pair? t) (+ (sum-tree (car t)) (sum-tree (cdr t))) t))
(sum-tree (mk 12))
(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(fib 20)
(define (ack m n) (if (= m 0) (+ n 1) (if (= n 0) (ack (- m 1) 1) (ack (- m 1) (ack m (- n 1))))))
(ack 2 9)
(define (deep-if n) (if (if (= n 0) #t (deep-if (- n 1))) (if (= n 0) 1 2) 3))
(deep-if 100000)
(define (str n) (if (= n 0) "" (string-append "a" (str (- n 1)))))
(string-length (str 2000))
(define (app n) (if (= n 0) '() (append (list n) (app (- n 1)))))
(length (app 100000))
(define (mx n) (if (= n 0) 0 (max 1 (mx (- n 1)) 2)))
(mx 100000)
; stdout: 'hgfghghggh((3) 5 7)\n7\n3\n100000\n4096\n6765\n21\n2\n2000\n100000\n2\n'
;;; case: unbounded non-tail recursion through operands and tests runs out of memory
; Each line of the fixture recurses without end; every level's binding nodes
; count against the heap's limit.
; only: full gc
; timeout: 120
; setup: while IFS= read -r line; do printf '%s' "$line" | "$VESKER" >o 2>e; echo "$?|$(cat o)|$(cat e)"; done < "$TESTS/fixtures/suspended-runaway.txt" > out
(display (file->string "out"))
; expect: 1||Error: out of memory
; expect: 1||Error: out of memory
; expect: 1||Error: out of memory
; expect: 1||Error: out of memory
; expect: 1||Error: out of memory
; expect: 1||Error: out of memory
;;; case: unbounded non-tail recursion through operands and tests ends at the frame stack's limit
; Run under a limit on the address space, which makes the frame stack small
; (sanitizer builds run without it).
; only: lite
; timeout: 120
; setup: while IFS= read -r line; do (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 262144; printf '%s' "$line" | "$VESKER" >o 2>e; echo "$?|$(cat o)|$(cat e)"); done < "$TESTS/fixtures/suspended-runaway.txt" > out
(display (file->string "out"))
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
; expect: 1||Error: eval: recursion too deep
;;; case: a million tail calls after tests and operands that call closures run in constant space
; The loop runs under a limit on the address space that leaves a frame stack
; of some tens of megabytes (sanitizer builds run it without the limit).
; timeout: 120
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 200000; "$VESKER" "$TESTS/fixtures/suspended-loop.scm" >out 2>&1; echo $? >>out)
(display (file->string "out"))
; expect: (1000000 500000)
; expect: 0
