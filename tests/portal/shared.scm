;;; case: aliases, shared tails and cycles come back with their identities
; A table in two globals is one table (an update through one is seen through
; the other, a key kept in a global finds its entry, and an entry kept in a
; global is still the table's own); a vector, a set and
; a table that hold themselves, a cycle through a list, a shared tail and a
; shared string come back as they were.
; only: full gc
; setup: "$VESKER" "$TESTS/fixtures/portal-shared.scm"
(portal-resume "p")
(list (eq? t alias) (hash-table-ref t key) (hash-table-ref t 'count))
(define (in? x l) (and (pair? l) (or (eq? x (car l)) (in? x (cdr l)))))
(list (in? held (hash-table->alist t)) (eq? (hash-table-ref t (car held)) (cdr held)))
(hash-table-set! alias 'count 2)
(hash-table-ref t 'count)
(list (eq? (vector-ref self 1) self) (eq? (hash-table-ref holder 'me) holder) (hash-set-contains? st st))
(list (eq? (car (cdr (vector-ref ring 0))) ring) (eq? (cdr a) (cdr b)) (eq? tail (cdr a)))
(list (eq? (car words) word) (eq? (car (cdr words)) word) word)
; expect: (#t found 1)
; expect: (#t #t)
; expect: 2
; expect: (#t #t #t)
; expect: (#t #t #t)
; expect: (#t #t "shared")

;;; case: a 20-level tree of shared pairs is written once per pair and comes back shared
; The portal stays small (each pair is one line) and the tree keeps its
; sharing, so walking one path is 20 steps.
; only: full gc
; setup: "$VESKER" "$TESTS/fixtures/portal-shared.scm"
(portal-resume "p")
(define (depth x) (if (pair? x) (+ 1 (depth (car x))) 0))
(define (all-shared? x) (if (pair? x) (and (eq? (car x) (cdr x)) (all-shared? (car x))) #t))
(list (depth tree20) (all-shared? tree20))
(< (string-length (file->string "p")) 4000)
(portal-save "q")
(= (string-length (file->string "p")) (string-length (file->string "q")))
; expect: (20 #t)
; expect: #t
; expect: #t

;;; case: table entries whose keys are equal? pairs in different buckets all come back
; only: full gc
; setup: "$VESKER" "$TESTS/fixtures/portal-shared.scm"
(portal-resume "p")
(list (hash-table-size pairs) (length (hash-table->alist pairs)))
(equal? (sort (hash-table-values pairs)) (sort pair-values))
; expect: (3 3)
; expect: #t

;;; case: rebuilding a portal uses no global binding of the program
; The saved globals rename builtins (list, vector, append, string->symbol,
; make-hash-table and more) as data; the portal comes back whole in a fresh
; process and in the process that renamed them.
; only: full gc
; setup: printf '(define (repeat s n) (if (= n 0) "" (string-append s (repeat s (- n 1)))))(define long (repeat "ab" 2100))(define data (list 1 (if #f #f) (string->symbol "a b") (make-hash-table) (vector (quote x)) long))(define list 0)(define vector 0)(define append 0)(define string->symbol 0)(define make-hash-table 0)(define make-hash-set 0)(define hash-table-set! 0)(define string-append 0)(define eval 0)(define quote 0)(portal-save "p")(portal-resume "p")(display (car data))(display list)' | "$VESKER" > first.txt
(display (file->string "first.txt"))
(newline)
(portal-resume "p")
list
vector
(write (car (cdr data)))
(newline)
(car (cdr (cdr data)))
(string-length (car (cdr (cdr (cdr (cdr (cdr data)))))))
(hash-table? (car (cdr (cdr (cdr data)))))
; expect: 10
; expect: 0
; expect: 0
; expect: #<void>
; expect: a b
; expect: 4200
; expect: #t

;;; case: symbols that begin with a backquote or a comma read back the same in both programs
; The fixture is a portal that vesker-gc wrote, where such symbols are
; plain bytes; vesker-full would read them bare as quasiquotation.
; only: full gc
; setup: cp "$TESTS/fixtures/portal-v2-gc.portal" p
(portal-resume "p")
(map symbol->string syms)
(map symbol? syms)
(eq? (car syms) (string->symbol "`a"))
; expect: ("`a" ",b" ",@c" "d`e,f" "g")
; expect: (#t #t #t #t #t)
; expect: #t
