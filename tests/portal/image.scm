;;; case: an image is the header, the table of regions and the bytes each region holds
; The checksum sits at offset 64, 0 at 72; each region's entry gives its
; base, the bytes used and the bytes mapped; the cursor lies at the end of
; the used part of the last region.
; only: lite
(portal-save "p.img")
(define img (file->string "p.img"))
(define (word at)
  (let loop ((i 7) (n 0))
    (if (< i 0) n (loop (- i 1) (+ (* n 256) (char->integer (string-ref img (+ at i))))))))
(define regions (word 8))
(define (entry i k) (word (+ 80 (* 24 i) (* 8 k))))
(define (used-sum i) (if (= i regions) 0 (+ (entry i 1) (used-sum (+ i 1)))))
(substring img 0 8)
(= (string-length img) (+ 80 (* 24 regions) (used-sum 0)))
(= (word 24) (+ (entry (- regions 1) 0) (entry (- regions 1) 1)))
(word 72)
; expect: "VESKERB3"
; expect: #t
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

;;; case: a resume returns #t to the form that made it, which goes on with the resumed globals
; A definition takes its value, an if its first branch, and a procedure
; that resumes returns; from a begin, a procedure called by for-each and a
; nested load alike, what follows the resume runs and sees the image's n.
; only: lite
; setup: printf '(define n 42)(define (sq x) (* x x))(portal-save "p.img")' | "$VESKER"
; setup: printf '(begin (portal-resume "p.img") (display (list (quote loaded) n)) (newline))' > inner.scm
(define n 1)
(define r (portal-resume "p.img"))
(list r n)
(define n 2)
(if (portal-resume "p.img") (list 'resumed n) 'refused)
(define n 3)
(define (go) (let ((ok (portal-resume "p.img"))) (list 'returned ok n (sq 3))))
(go)
(define n 4)
(begin (portal-resume "p.img") (display n) (newline))
(define n 5)
(for-each (lambda (f) (display (list (portal-resume f) n))) (list "p.img" "missing.img"))
(newline)
(define n 6)
(load "inner.scm")
(define (resume-or-start f) (if (portal-resume f) 'resumed 'started))
(list (resume-or-start "missing.img") (resume-or-start "p.img") n)
; expect: (#t 42)
; expect: (resumed 42)
; expect: (returned #t 42 9)
; expect: 42
; expect: (#t 42)(#f 42)
; expect: (loaded 42)
; expect: (started resumed 42)

;;; case: local bindings and values held by running code stay through a resume
; The resume replaces the global environment only: a let's names, a list
; made before it and the procedures taken into locals still work after it.
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
(define kept (list 1 2 3))
(let ((before kept) (len length) (show display))
  (portal-resume "p.img")
  (show (list (len before) before n))
  (newline))
; expect: (3 (1 2 3) 42)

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
; A length beyond a region, a cursor that is not base plus length, and a
; binding node whose link leads outside.
; only: lite
; setup: python3 -c "import struct; P=0x200000000000; w=lambda f,b,n,e,c,body: open(f,'wb').write(b'VESKERB2'+struct.pack('<9Q',n,b,e,c,1,2,3,4,0)+body); w('big.img',P,1<<27,0,P+(1<<27),bytes(64)); w('cursor.img',P,8,0,P+16,bytes(8)); w('inside.img',P+(1<<24),8,0,P+(1<<24)+8,bytes(8)); w('dangle.img',P,24,P,P+24,struct.pack('<3Q',5,5,16))"
(define n 5)
(list (portal-resume "big.img") (portal-resume "cursor.img"))
(list (portal-resume "dangle.img"))
n
; expect: (#f #f)
; expect: (#f)
; expect: 5

;;; case: an image saved at an address the running heap occupies resumes
; Its base lies inside the running program's first region.
; only: lite
; setup: python3 -c "import struct; P=0x200000000000+(1<<24); open('inside.img','wb').write(b'VESKERB2'+struct.pack('<9Q',8,P,0,P+8,1,2,3,4,0)+bytes(8))"
(let ((resumed (portal-resume "inside.img")))
  (if resumed 'resumed 'refused))
car
; expect: resumed
; error: Error: unbound variable: car
; status: 1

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

;;; case: an image of a heap that has moved on from its first region resumes whole
; About 100 MB allocated, most of it garbage, across two regions; what the
; globals hold in both comes back.
; only: lite
; timeout: 120
; setup: printf '(define (churn n keep) (if (= n 0) keep (churn (- n 1) (if (= 0 (modulo n 20000)) (cons (vector n) keep) (begin (make-vector 100 0) keep)))))(define early (list 1 2 3))(define kept (churn 125000 (quote ())))(define big (make-vector 100000 7))(display (portal-save "p.img"))' | "$VESKER" > saved.txt
(display (file->string "saved.txt"))
(newline)
(portal-resume "p.img")
(list early (length kept) (vector-ref (car kept) 0) (vector-length big) (vector-ref big 99999))
(define more (make-vector 1000 1))
(vector-length more)
; expect: #<void>
; expect: #t
; expect: ((1 2 3) 6 20000 100000 7)
; expect: 1000

;;; case: a damaged image is refused and nothing changes
; One flipped byte in a region, in the region table and in the checksum;
; an image of another version; an empty file.
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
; setup: python3 -c "d=open('p.img','rb').read(); f=lambda i,n: open(n,'wb').write(d[:i]+bytes([d[i]^1])+d[i+1:]); f(len(d)//2,'body.img'); f(90,'table.img'); f(64,'sum.img'); open('v9.img','wb').write(b'VESKERB9'+d[8:]); open('empty.img','wb')"
(define n 5)
(list (portal-resume "body.img") (portal-resume "table.img") (portal-resume "sum.img"))
(list (portal-resume "v9.img") (portal-resume "empty.img"))
n
; expect: (#f #f #f)
; expect: (#f #f)
; expect: 5

;;; case: an image of the previous version written by the previous build still resumes
; only: lite
; setup: cp "$TESTS/fixtures/image-v2.img" p.img
(portal-resume "p.img")
n
l
x
s
; expect: #t
; expect: 42
; expect: (1 "two" three #(4 5))
; expect: 2
; expect: #<hash-set>

;;; case: gensym after a resume passes over the names the image brought back
; only: lite
; setup: printf '(define syms (list (gensym) (gensym) (gensym)))(portal-save "p.img")' | "$VESKER"
(portal-resume "p.img")
(define fresh (gensym))
(list fresh (member fresh syms) (eq? (car syms) 'g0))
; expect: #t
; expect: (g3 #f #t)

;;; case: an image is read into the running heap, never mapped at its saved base
; The program's own first region stays, since running code stands on it.
; only: lite
; setup: python3 -c "import struct; B=0x300000000000; open('empty.img','wb').write(b'VESKERB2'+struct.pack('<9Q',8,B,0,B+8,1,2,3,4,0)+bytes(8))"
; setup: python3 "$TESTS/fixtures/resume_maps.py" "$VESKER" empty.img 300000000000 200000000000 > maps.txt
(display (file->string "maps.txt"))
; expect: 300000000000 unmapped
; expect: 200000000000 mapped

;;; case: a two-region image resumes in every fresh process and in a heap that grew first
; The image holds data in its first region and in a second one; forty
; fresh processes resume it, and so does one whose own heap has moved to a
; region of its own first.
; only: lite
; timeout: 120
; setup: printf '(define early (list 1 2 3))(define (churn n) (if (= n 0) 0 (begin (make-vector 1000 0) (churn (- n 1)))))(define c (churn 9000))(define late (list 4 5 6))(display (portal-save "p.img"))' | "$VESKER" > saved.txt
; setup: for i in $(seq 40); do echo '(display (if (portal-resume "p.img") (list early late) (quote refused)))' | "$VESKER"; echo; done | sort | uniq -c | sed 's/^ *//' > fresh.txt
(display (file->string "saved.txt"))
(newline)
(display (file->string "fresh.txt"))
(define grown (make-vector 9000000 0))
(define r (portal-resume "p.img"))
(list r early late)
; expect: #<void>
; expect: 40 ((1 2 3) (4 5 6))
; expect: (#t (1 2 3) (4 5 6))

;;; case: an image of a heap filled many steps ahead resumes whole, and the heap goes on filling
; 20 MB of pairs carry the cursor past many steps of the pages filled ahead
; of it before the save; the resuming process copies them into a region of
; its own and then allocates as much again beyond them.
; only: lite
; setup: printf '(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))(define l (build 1300000 (quote ())))(portal-save "p.img")' | "$VESKER"
(portal-resume "p.img")
(define (sum l acc) (if (null? l) acc (sum (cdr l) (+ acc (car l)))))
(list (length l) (sum l 0))
(define m (build 1300000 '()))
(list (length m) (sum m 0) (sum l 0) (car l) (car m))
; expect: #t
; expect: (1300000 845000650000)
; expect: (1300000 845000650000 845000650000 1 1)

;;; case: a resumed image whose objects are malformed is refused and nothing changes
; Each image binds x: a bucket holding something other than an entry pair,
; a bucket that is a cycle or ends in something other than (), a table
; counting more entries than it holds, a global chain that is a cycle, a
; closure whose body or parameter list is a cycle, a builtin number no
; builtin has, and two objects that overlap. The sound image holds a table,
; and a closure may quote a circular datum.
; only: lite
; setup: python3 "$TESTS/fixtures/craft_image.py"
(define x 'mine)
(define (try f) (portal-resume f))
(list (try "bucket-item.img") (try "bucket-cycle.img") (try "bucket-tail.img") (try "bucket-count.img"))
(list (try "env-cycle.img") (try "body-cycle.img") (try "params-cycle.img"))
(list (try "builtin.img") (try "overlap.img") x)
(let ((ref hash-table-ref/default) (size hash-table-size) (resume portal-resume))
  (list (resume "sound.img") (ref x 1 0) (size x) (resume "quoted-cycle.img")))
(if (x) 'data 'none)
; expect: (#f #f #f #f)
; expect: (#f #f #f)
; expect: (#f #f mine)
; expect: (#t 42 1 #t)
; expect: data

;;; case: an image the heap limit leaves no room for is refused and nothing changes
; The image holds a 100 MB vector; under a limit of 128M the running
; program has room for less beside its own first region.
; only: lite
; timeout: 60
; setup: printf '(define big (make-vector 12500000 7))(portal-save "p.img")' | "$VESKER"
; args: --heap-limit=128M
(define big 'mine)
(portal-resume "p.img")
big
(define more (make-vector 1000 1))
(vector-length more)
; expect: #f
; expect: mine
; expect: 1000

;;; case: tables that have seen deletes and tables of many keys come back whole
; Keys 1, 65 and 129 share a bucket, whose delete leaves a flag cell at its
; head; the second table holds enough keys to be looked up through an index.
; only: lite
; setup: printf '(define h (make-hash-table))(hash-table-set! h 1 (quote a))(hash-table-set! h 65 (quote b))(hash-table-set! h 129 (quote c))(hash-table-delete! h 65)(define big (make-hash-table))(define (fill i) (if (< i 500) (begin (hash-table-set! big i (* i i)) (hash-table-ref big i) (fill (+ i 1)))))(fill 0)(portal-save "p.img")' | "$VESKER"
(portal-resume "p.img")
(list (hash-table-ref/default h 1 0) (hash-table-ref/default h 65 0) (hash-table-ref/default h 129 0))
(hash-table-keys h)
(list (hash-table-size big) (hash-table-ref big 499) (hash-table-ref/default big 500 'none))
(hash-table-delete! big 7)
(hash-table-set! h 193 'd)
(list (hash-table-size big) (hash-table-exists? big 7) (hash-table-keys h))
; expect: #t
; expect: (a 0 c)
; expect: (129 1)
; expect: (500 249001 none)
; expect: (499 #f (129 1 193))

;;; case: once the form that resumed is over, the old heap is given back
; The process's first region goes as the next form begins; the resumed data
; live on in a region of their own.
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
; setup: python3 "$TESTS/fixtures/resume_maps.py" "$VESKER" p.img 200000000000 > maps.txt
(display (file->string "maps.txt"))
; expect: 200000000000 unmapped

;;; case: an old heap that a global still reaches after the resume is kept
; The form that resumes binds a new global to a list made before; the next
; forms allocate and the list is still there.
; only: lite
; setup: printf '(define n 42)(portal-save "p.img")' | "$VESKER"
(define old-list (list 1 2 3))
(define kept (let ((x old-list)) (portal-resume "p.img") x))
(define filler (make-vector 100000 0))
(list kept n (vector-length filler))
(portal-resume "p.img")
(list kept n)
; expect: ((1 2 3) 42 100000)
; expect: #t
; error: Error: unbound variable: kept
; status: 1
