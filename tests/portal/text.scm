;;; case: right after start-up a portal holds only the header line
; only: full gc
(portal-save "p")
(display (file->string "p"))
; stdout: ';; vesker-portal v1\n'

;;; case: one define line per global bound to data, newest first
; only: full gc
(define n 42)
(define l (list 1 2))
(define (f) 1)
(define g car)
(define x 1)
(define x 2)
(define v (vector 1 "s" '(a . b) #t))
(portal-save "p")
(display (file->string "p"))
; stdout: ';; vesker-portal v1\n(define v (quote #(1 "s" (a . b) #t)))\n(define x (quote 2))\n(define x (quote 1))\n(define l (quote (1 2)))\n(define n (quote 42))\n'

;;; case: a portal saved by one process resumes in another with the binding that was in force
; The portal keeps the older binding of x too, after the newer one; resuming
; makes only the first line of each name, so x is 2 again, as when saved.
; only: full gc
; setup: printf '(define x 1)(define x 2)(define l (list "a" (quote b) 3))(define (f) 9)(portal-save "p")' | "$VESKER"
(write (portal-resume "p"))
(newline)
(list x l)
; expect: #<void>
; expect: (2 ("a" b 3))

;;; case: a counter defined before each resume counts every run
; only: full gc
; setup: printf '(define runs 0)(portal-resume "p")(set! runs (+ runs 1))(portal-save "p")' >count.scm; "$VESKER" count.scm; "$VESKER" count.scm; "$VESKER" count.scm
(define runs 0)
(portal-resume "p")
runs
; expect: 3

;;; case: a file without the portal header is loaded as source, every form in order
; only: full gc
; setup: printf '(define x 1)\n(define x 2)\n' >p
(portal-resume "p")
x
; expect: 2

;;; case: strings keep their double quotes and backslashes, and text in them is never run
; only: full gc
; setup: printf '(define s "say \\"hi\\" \\\\ bye")(define evil "\\")) (display \\"RUN\\") (define z (quote \\"")(portal-save "p")' | "$VESKER"
(display (file->string "p"))
(portal-resume "p")
(display s)
(newline)
(display evil)
(newline)
; stdout: ';; vesker-portal v1\n(define evil (quote "\\")) (display \\"RUN\\") (define z (quote \\""))\n(define s (quote "say \\"hi\\" \\\\ bye"))\n'
; stdout: 'say "hi" \\ bye\n")) (display "RUN") (define z (quote "\n'

;;; case: symbols the reader cannot read back are rebuilt; what contains itself is left out
; A symbol the reader would split or read as a number comes back through
; string->symbol, a binding of such a name through eval; values that contain
; themselves, whose printing would never end, are left out.
; only: full gc
(define ok (list '- '12a 'a.b))
(define spaced (string->symbol "a b"))
(define inner (list 1 (string->symbol "x)") 2))
(define numeric (string->symbol "12"))
(define quoted (string->symbol "'q"))
(eval (list 'define (string->symbol "c d") 5))
(define t (make-hash-table))
(hash-table-set! t 'k 0)
(define entry (car (hash-table->alist t)))
(hash-table-set! t 'k (cons 1 entry))
(define self (vector 1))
(vector-set! self 0 self)
(define shared (let ((p (list 1))) (list p p)))
(portal-save "p")
(display (file->string "p"))
; stdout: ';; vesker-portal v1\n(define shared (quote ((1) (1))))\n(eval (list (quote define) (string->symbol "c d") (list (quote quote) 5)))\n(define quoted (string->symbol "\'q"))\n(define numeric (string->symbol "12"))\n(define inner (list 1 (string->symbol "x)") 2))\n(define spaced (string->symbol "a b"))\n(define ok (quote (- 12a a.b)))\n'

;;; case: resume checks the header and loads anything else as source
; only: full gc
; setup: printf ';; vesker-portal v1\n(define a (quote 1))\n' > good
; setup: printf ';; vesker-portal v2\n(define a (quote 2))\n' > other
; setup: printf ';; vesker' > short
; setup: printf '(define b 3)' > plain
; setup: : > empty
(portal-resume "missing")
(portal-resume "other")
(portal-resume "short")
(list (portal-resume "good") (portal-resume "plain") (portal-resume "empty"))
(list a b)
; expect: #f
; expect: #f
; expect: #f
; expect: (#<void> #<void> #<void>)
; expect: (1 3)

;;; case: a portal that cannot be opened gives #f
(portal-save "no/such/dir/p")
(portal-resume "no/such/dir/p")
; expect: #f
; expect: #f

;;; case: portal-save takes a file name
(portal-save 'p)
; error: Error: portal-save: not a string: p
; status: 1

;;; case: portal-resume takes a file name
(portal-resume 7)
; error: Error: portal-resume: not a string: 7
; status: 1

;;; case: data without a printed form that reads back is rebuilt on resume
; Long strings, hash tables and sets (listed in the same order, deletions
; included), symbols the reader would split, the void value inside data and a
; binding whose name does not read back all come back; saving again after
; two resumes writes the very same file (each resume defines the lines in
; file order, so each save lists them the other way round). Procedures and
; ports stay out.
; only: full gc
; setup: cp "$TESTS/fixtures/portal-data.scm" data.scm
; setup: printf '(load "data.scm")(portal-save "p")' | "$VESKER"
; setup: printf '(portal-resume "p")(portal-save "q")' | "$VESKER"
(define (view x)
  (cond ((hash-table? x)
         (cons 'table (map (lambda (e) (cons (view (car e)) (view (cdr e)))) (hash-table->alist x))))
        ((hash-set? x) (cons 'set (map view (hash-set->list x))))
        ((pair? x) (cons (view (car x)) (view (cdr x))))
        ((vector? x) (list->vector (map view (vector->list x))))
        (else x)))
(portal-resume "q")
(portal-save "r")
(define (all) (view (list long edge fits table set odd nested deep plain nothing
                          (eval (string->symbol "odd name")))))
(define got (all))
(load "data.scm")
(equal? got (all))
(equal? (file->string "p") (file->string "r"))
(list (string-length long) (hash-table-size table) (hash-set-size set))
(define (mentions? text word)
  (let loop ((i 0))
    (cond ((> (+ i (string-length word)) (string-length text)) #f)
          ((string=? (substring text i (+ i (string-length word))) word) #t)
          (else (loop (+ i 1))))))
(list (mentions? (file->string "p") "(define with-procedure ")
      (mentions? (file->string "p") "(define port "))
; expect: #t
; expect: #t
; expect: (5002 7 3)
; expect: (#f #f)

;;; case: gensym after a resume passes over the names the portal brought back
; only: full gc
; setup: printf '(define syms (list (gensym) (gensym) (gensym)))(portal-save "p")' | "$VESKER"
(portal-resume "p")
(define fresh (gensym))
(list fresh (member fresh syms) syms)
; expect: (g3 #f (g0 g1 g2))
