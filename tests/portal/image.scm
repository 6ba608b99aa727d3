;;; case: an image is the 80-byte header followed by the heap
; only: lite
(portal-save "p.img")
(define img (file->string "p.img"))
(define (word at)
  (let loop ((i 7) (n 0))
    (if (< i 0) n (loop (- i 1) (+ (* n 256) (char->integer (string-ref img (+ at i))))))))
(substring img 0 8)
(= (word 8) (- (string-length img) 80))
(word 72)
; expect: "VESKERB2"
; expect: #t
; expect: 0

;;; case: an image saved by one process resumes in another
; Data, procedures, symbols, special forms inside restored procedures and
; in new code, a hash table, and the random state all come back.
; only: lite
; setup: printf '(define n 42)(define l (list 1 2 3))(define (sq x) (* x x))(define (f x) (if x (quote yes) (quote no)))(define syms (quote (alpha beta)))(define h (make-hash-table))(hash-table-set! h "k" (quote v))(random-seed! 7)(portal-save "p.img")' | "$VESKER"
(define before 1)
(portal-resume "p.img")
(list n l (sq 5) (f #t) (f #f))
(eq? (car syms) 'alpha)
(eq? (cadr syms) (string->symbol "beta"))
(hash-table-ref h "k")
(let ((a 1)) (cond ((= a 2) 'two) (else (when #t 'new-code))))
(define drawn (random-int 1000000))
(random-seed! 7)
(= drawn (random-int 1000000))
before
; expect: #t
; expect: (42 (1 2 3) 25 yes no)
; expect: #t
; expect: #t
; expect: v
; expect: new-code
; expect: #t
; error: Error: unbound variable: before
; status: 1

;;; case: a resume abandons the rest of the top-level form that made it
; From inside a procedure body, a begin, a procedure called by for-each and
; a nested load alike, nothing after the resume runs; the value is #t.
; only: lite
; setup: printf '(define n 42)(define (sq x) (* x x))(portal-save "p.img")' | "$VESKER"
; setup: printf '(begin (portal-resume "p.img") (display "not reached"))' > inner.scm
(define n 1)
(define (go) (portal-resume "p.img") (display "not reached") (car 5))
(go)
n
(define n 2)
(begin (portal-resume "p.img") (display "not reached"))
n
(define n 3)
(for-each (lambda (f) (portal-resume f) (display "not reached")) (list "p.img" "p.img"))
n
(define n 4)
(load "inner.scm")
(list n (sq 9))
; expect: #t
; expect: 42
; expect: #t
; expect: 42
; expect: #t
; expect: 42
; expect: #t
; expect: (42 81)

;;; case: a loaded file goes on after a resume at its top level
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
; setup: printf '(define n 1)\n(portal-resume "p.img")\n(display n)\n(newline)\n' > run.scm
; run: file
; args: run.scm
; expect: 42

;;; case: a damaged or foreign file is refused and nothing changes
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
; setup: head -c 1000 p.img > cut.img
; setup: printf VESKERB2 > short.img
; setup: { printf VESKERB2; head -c 72 /dev/zero; } > zero.img
; setup: printf ';; vesker-portal v1\n' > text.p
; setup: mkdir dir.img
(define n 5)
(list (portal-resume "cut.img") (portal-resume "short.img") (portal-resume "zero.img"))
(list (portal-resume "text.p") (portal-resume "dir.img") (portal-resume "missing.img"))
n
; expect: (#f #f #f)
; expect: (#f #f #f)
; expect: 5

;;; case: an image is refused when its length, cursor, placement or contents do not hold
; A length beyond a region, a cursor that is not base plus length, a base
; inside the running heap, and a binding node whose link leads outside.
; only: lite
; setup: python3 -c "import struct; P=0x200000000000; w=lambda f,b,n,e,c,body: open(f,'wb').write(b'VESKERB2'+struct.pack('<9Q',n,b,e,c,1,2,3,4,0)+body); w('big.img',P,1<<27,0,P+(1<<27),bytes(64)); w('cursor.img',P,8,0,P+16,bytes(8)); w('inside.img',P+(1<<24),8,0,P+(1<<24)+8,bytes(8)); w('dangle.img',P,24,P,P+24,struct.pack('<3Q',5,5,16))"
(define n 5)
(list (portal-resume "big.img") (portal-resume "cursor.img"))
(list (portal-resume "inside.img") (portal-resume "dangle.img"))
n
; expect: (#f #f)
; expect: (#f #f)
; expect: 5

;;; case: an image from elsewhere maps at its own base, with a symbol table of its own
; The image holds an empty environment: the special forms still work, and
; every builtin is gone.
; only: lite
; setup: python3 -c "import struct; B=0x300000000000; open('empty.img','wb').write(b'VESKERB2'+struct.pack('<9Q',8,B,0,B+8,1,2,3,4,0)+bytes(8))"
(portal-resume "empty.img")
(if #f 1 'two)
(let ((x 'x)) (quote (a b)))
car
; expect: #t
; expect: two
; expect: (a b)
; error: Error: unbound variable: car
; status: 1

;;; case: an image is not saved once the heap has moved on to a second region
; only: lite
(vector-length (make-vector 9000000 0))
(portal-save "p.img")
(file->string "p.img")
; expect: 9000000
; expect: #f
; expect: #f

;;; case: gensym after a resume passes over the names the image brought back
; only: lite
; setup: printf '(define syms (list (gensym) (gensym) (gensym)))(portal-save "p.img")' | "$VESKER"
(portal-resume "p.img")
(define fresh (gensym))
(list fresh (member fresh syms) (eq? (car syms) 'g0))
; expect: #t
; expect: (g3 #f #t)

;;; case: an image resumed at a new address gives back the old region
; The image lives at another base; once it is resumed the process's first
; region is unmapped.
; only: lite
; setup: python3 -c "import struct; B=0x300000000000; open('empty.img','wb').write(b'VESKERB2'+struct.pack('<9Q',8,B,0,B+8,1,2,3,4,0)+bytes(8))"
; setup: python3 "$TESTS/fixtures/resume_maps.py" "$VESKER" empty.img 300000000000 200000000000 > maps.txt
(display (file->string "maps.txt"))
; expect: 300000000000 mapped
; expect: 200000000000 unmapped
