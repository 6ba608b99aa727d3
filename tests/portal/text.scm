;;; case: right after start-up a portal holds only the header line and the end line
; The end line gives the count of bytes before it and their checksum.
; only: full gc
(portal-save "p")
(display (file->string "p"))
; stdout: ';; vesker-portal v2\n;; end 20 99af4b95ff8010cb\n'

;;; case: one define line per global bound to data, for the binding in force, newest first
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
; stdout: ';; vesker-portal v2\n(define v (quote #(1 "s" (a . b) #t)))\n(define x 2)\n(define l (quote (1 2)))\n(define n 42)\n;; end 111 76bea2061127e31b\n'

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
; stdout: ';; vesker-portal v2\n(define evil "\\")) (display \\"RUN\\") (define z (quote \\"")\n(define s "say \\"hi\\" \\\\ bye")\n;; end 110 b49c22ef84ef2535\n'
; stdout: 'say "hi" \\ bye\n")) (display "RUN") (define z (quote "\n'

;;; case: symbols the reader cannot read back are rebuilt; shared and self-containing data is recorded once
; A symbol the reader would split or read as a number, and a binding of such
; a name, are written as (symbol "NAME"); an object met twice (a shared
; list, a vector holding itself, a table entry kept in a global) gets a
; record of its own that the other places name.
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
; stdout: ';; vesker-portal v2\n(object 0 (cons 1 ()))\n(object 1 (vector (ref 1)))\n(object 2 (cons (quote k) (list* 1 (ref 2))))\n(define shared (list (ref 0) (ref 0)))\n(define self (ref 1))\n(define entry (ref 2))\n(define t (table (ref 2)))\n(define (symbol "c d") 5)\n(define quoted (symbol "\'q"))\n(define numeric (symbol "12"))\n(define inner (list 1 (symbol "x)") 2))\n(define spaced (symbol "a b"))\n(define ok (quote (- 12a a.b)))\n;; end 418 8ed95a02e1ec7f0d\n'

;;; case: resume checks the header and loads anything else as source
; A file of the first version is loaded as it always was; an empty file is
; no portal (what a save cut to nothing would leave).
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
; expect: (#<void> #<void> #f)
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
;;; case: a portal cut short or altered anywhere is refused and nothing changes
; Cut inside the last line, inside a define, right after the header; a byte
; of the body and a digit of the checksum changed; the end line's count
; changed. Each gives #f, and no binding of the file is made.
; only: full gc
; setup: printf '(define a 1)(define l (list 1 (vector 2) "three"))(define s (make-hash-table))(portal-save "p")' | "$VESKER"
(define a 'before)
(define whole (file->string "p"))
(define n (string-length whole))
(define (cut k) (write-file "cut" (substring whole 0 k)) (portal-resume "cut"))
(list (cut (- n 1)) (cut (- n 30)) (cut 40) (cut 20))
(define (altered at c)
  (write-file "bad" (string-append (substring whole 0 at) c (substring whole (+ at 1) n)))
  (portal-resume "bad"))
(list (altered 30 "#") (altered (- n 2) "x") (altered (- n 24) "9"))
a
l
; expect: (#f #f #f #f)
; expect: (#f #f #f)
; expect: before
; error: Error: unbound variable: l
; status: 1

;;; case: a heap image, a portal of another version, an empty file and a directory are refused
; An image of vesker-lite (either version) is not evaluated as source text.
; only: full gc
; setup: cp "$TESTS/fixtures/image-v2.img" old.img
; setup: python3 -c "import struct; open('new.img','wb').write(b'VESKERB3'+struct.pack('<9Q',1,0,0,0,0,0,0,0,0))"
; setup: printf ';; vesker-portal v3\n(define a 2)\n' > v3
; setup: : > empty
; setup: mkdir dir
(define a 1)
(list (portal-resume "old.img") (portal-resume "new.img") (portal-resume "v3"))
(list (portal-resume "empty") (portal-resume "dir"))
a
; expect: (#f #f #f)
; expect: (#f #f)
; expect: 1

;;; case: a portal of the first version written by the previous build resumes as it always did
; only: full gc
; setup: cp "$TESTS/fixtures/portal-v1.portal" p
(define x 0)
(portal-resume "p")
(list x l s (hash-table->alist t) (hash-set->list hs) odd nested nothing)
(list (eval (string->symbol "c d")) (string-length long) (substring long 4098 4101))
; expect: (2 (1 "two" three #(4 "five") (a . b)) "say "hi" \ bye" (("k" 1 2) (1 . one) (65 . sixty-five)) ("three" 3) a b (1 #<void> y z #(#<hash-set>)) #<void>)
; expect: (5 4101 "89"")

;;; case: a portal of the first version cut inside a datum gives #f, and the program goes on
; only: full gc
; setup: head -c 300 "$TESTS/fixtures/portal-v1.portal" >p
(display (portal-resume "p"))
(display " after")
; stdout: '#f after'

;;; case: a file that ends with an end line is checked as a portal whatever its first line says
; One bit of the header's first two bytes flipped (";:"), the header made to
; read v1, and the header replaced by a line of source: each is refused with
; nothing changed, though the records would load as source (and (object N
; ...) would then fail). A true version 1 portal, which has no end line,
; still resumes.
; only: full gc
; setup: printf '(define a 1)(define l (list 1 2))(define m l)(portal-save "p")' | "$VESKER"
; setup: sed '1s/^;;/;:/' p > colon; sed '1s/v2/v1/' p > v1; sed '1s/.*/(define a 3)/' p > source
; setup: cp "$TESTS/fixtures/portal-v1.portal" true-v1
(define a 'before)
(list (portal-resume "colon") (portal-resume "v1") (portal-resume "source"))
a
(portal-resume "true-v1")
(list x l)
; expect: (#f #f #f)
; expect: before
; expect: (2 (1 "two" three #(4 "five") (a . b)))

;;; case: a source file whose last line has the form of an end line is taken for a damaged portal
; Only the form counts: a count, a space and sixteen hex digits. A file
; whose last line merely begins like one is loaded as source.
; only: full gc
; setup: printf '(define a 1)\n;; end 13 0123456789abcdef\n' > f
; setup: printf '(define a 1)\n;; end 13 0123456789ABCDEF' > f2
; setup: printf '(define b 2)\n;; end of the file\n' > g
; setup: printf '(define c 3)\n;; end 13 0123456789abcde\n' > h
(define a 'before)
(list (portal-resume "f") (portal-resume "f2") a)
(list (portal-resume "g") (portal-resume "h") b c)
; expect: (#f #f before)
; expect: (#<void> #<void> 2 3)

;;; case: three large vectors saved at the default heap limit resume at it
; The portal (4.8 MB) resumes within the limit it was saved under: the
; records are built as they are read.
; only: full gc
; timeout: 60
; setup: printf '(define a (make-vector 200000 (list 1 2)))(define b (make-vector 200000 (list 1 2)))(define c (make-vector 200000 (list 1 2)))(portal-save "p")' | "$VESKER"
(portal-resume "p")
(list (vector-length a) (vector-ref b 199999) (eq? (vector-ref c 0) (vector-ref c 199999))
      (eq? (vector-ref a 0) (vector-ref b 0)))
; expect: (200000 (1 2) #t #f)

;;; case: portals saved under a heap limit resume under the same limit
; A vector of 3 million items (24 MB) at the default limit; a list of
; strings bound twice, a vector of them and a table keyed by them at 24 MB.
; only: full gc
; timeout: 60
; setup: printf '(define v (make-vector 3000000 7))(portal-save "p1")' | "$VESKER"
; setup: printf '(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))(define d (build 100000 (quote ())))(define e d)(define v (list->vector d))(define t (make-hash-table))(for-each (lambda (s) (hash-table-set! t s (string-length s))) d)(portal-save "p2")' | "$VESKER" --heap-limit=24M
; setup: printf '(portal-resume "p2")(display (list (length d) (eq? d e) (eq? (car d) (vector-ref v 0)) (hash-table-ref t "12345") (hash-table-size t)))' | "$VESKER" --heap-limit=24M > out2.txt
(portal-resume "p1")
(list (vector-length v) (vector-ref v 2999999))
(display (file->string "out2.txt"))
; expect: (3000000 7)
; stdout: '(100000 #t #t 5 100000)'

;;; case: a portal larger than the heap limit allows is refused and nothing changes
; only: full gc
; setup: printf '(define v (make-vector 3000000 7))(define w 1)(portal-save "p")' | "$VESKER" --heap-limit=64M
; args: --heap-limit=16M
(define w 'before)
(portal-resume "p")
w
; expect: #f
; expect: before

;;; case: records of a wrong shape are refused even under a right checksum, and nothing changes
; Each file's end line is right, so only the records decide: a reference to
; no record, a table entry that is not a pair, a vector record whose items
; run past the end, records out of order, a name that is a number, nesting
; deeper than any save writes, and an unknown word. The last file is well
; formed and resumes.
; only: full gc
; setup: f="$TESTS/fixtures/portal_forge.py"; python3 "$f" ref '(define a (ref 0))\n'; python3 "$f" entry '(define a (table 5))\n'; python3 "$f" entry-ref '(object 0 (vector 1))\n(define a (table (ref 0)))\n'; python3 "$f" order '(object 1 (cons 1 2))\n(define a 1)\n'; python3 "$f" number '(define 5 1)\n'; python3 "$f" unclosed '(define a (list 1 2)\n'; python3 "$f" word '(define a (eval 1))\n'; python3 "$f" good '(object 0 (cons 1 (ref 0)))\n(define a (table (ref 0) (list* "k" 2)))\n(define b (quote (x . #(1 "y"))))\n'
; setup: python3 -c "print('(define a ' + '(list ' * 2000 + ')' * 2001)" > body.txt; python3 "$TESTS/fixtures/portal_forge.py" deep "$(cat body.txt)\n"
(define a 'before)
(map portal-resume '("ref" "entry" "entry-ref" "order" "number" "unclosed" "word" "deep"))
a
(portal-resume "good")
(define self (hash-table-ref a 1))
(list (eq? (cdr self) self) (hash-table-ref a "k") b)
; expect: (#f #f #f #f #f #f #f #f)
; expect: before
; expect: (#t 2 (x . #(1 "y")))

;;; case: a table that has seen deletes and holds enough keys for a lookup index comes back in the same order
; only: full gc
; setup: printf '(define t (make-hash-table))(define (fill i) (if (< i 300) (begin (hash-table-set! t i (* i i)) (hash-table-set! t (number->string i) i) (fill (+ i 1)))))(fill 0)(define (del i) (if (< i 300) (begin (hash-table-delete! t i) (del (+ i 7)))))(del 0)(hash-table-ref t 8)(hash-table-set! t 7 (quote again))(define before (hash-table->alist t))(portal-save "p")' | "$VESKER" >/dev/null
(portal-resume "p")
(list (equal? before (hash-table->alist t)) (hash-table-ref t 7) (hash-table-ref/default t 14 'gone)
      (hash-table-ref t "14") (hash-table-size t))
(hash-table-set! t 14 'back)
(hash-table-delete! t "14")
(list (hash-table-ref t 14) (hash-table-exists? t "14") (hash-table-size t))
; expect: (#t again gone 14 558)
; expect: (back #f 558)

;;; case: vectors, long strings and tables nested in one another come back whole
; The sizes of nested vectors and strings are noted in the order they
; begin: a vector of vectors holding quoted vectors, a shared string and
; strings long enough to be written in pieces, inside a table inside a vector.
; only: full gc
; setup: printf '(define (rep k s) (if (= k 0) s (rep (- k 1) (string-append s s))))(define long (rep 12 "ab"))(define x "x")(define t (make-hash-table))(hash-table-set! t 1 (vector long (vector (string-append long "!") x)))(define v (vector (vector (vector 1) (list 1 x)) (vector (vector (vector 2 long)) t) (quote #(3))))(portal-save "p")' | "$VESKER" >/dev/null
(portal-resume "p")
(define inner (hash-table-ref t 1))
(list (vector-length v) (vector-ref (vector-ref v 0) 0) (vector-ref v 2)
      (eq? (cadr (vector-ref (vector-ref v 0) 1)) x)
      (eq? (vector-ref (vector-ref v 1) 1) t)
      (string-length (vector-ref inner 0)) (eq? (vector-ref inner 0) long)
      (string-length (vector-ref (vector-ref inner 1) 0))
      (eq? (vector-ref (vector-ref (vector-ref (vector-ref v 1) 0) 0) 1) long))
; expect: (3 #(1) #(3) #t #t 8192 #t 8193 #t)

;;; case: random data nested and shared comes back equal, with what it shares still shared
; only: full gc
; setup: printf '(load "%s")(portal-save "p")' "$TESTS/fixtures/portal-random.scm" | "$VESKER" >/dev/null
(load (string-append (getenv "TESTS") "/fixtures/portal-random.scm"))
(define expected data)
(define expected-shared shared)
(portal-resume "p")
(list (equal? data expected) (eq? data expected) (equal? shared expected-shared)
      (eq? (list-ref data 0) shared) (eq? (list-ref data 60) (list-ref data 240)))
; expect: (#t #f #t #t #t)
