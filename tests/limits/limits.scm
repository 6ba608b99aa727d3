;;; case: a million-deep non-tail recursion gives its result in every program
; timeout: 120
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 1000000)
; expect: 1000000

;;; case: twice as deep, the collecting heap runs out with a message
; Every frame's binding stays live until the recursion returns, which is
; more than the default heap limit of the collecting programs holds.
; only: full gc
; timeout: 120
(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))
(count 2000000)
; error: Error: out of memory
; status: 1

;;; case: runaway recursion ends with a message, never a signal
; The lite build runs out of native stack first, the collecting programs out
; of heap.
; only: full gc
; timeout: 60
(define (f n) (+ 1 (f n)))
(f 0)
; error: Error: out of memory
; status: 1

;;; case: runaway recursion in the lite build ends at the stack's limit
; only: lite
; timeout: 60
(define (f n) (cons n (f (+ n 1))))
(f 0)
; error: Error: eval: recursion too deep
; status: 1

;;; case: a 5,000-byte string literal ends the process with the reader's message, read or loaded
; setup: python3 -c "print('(display 1)\n\"' + 'x' * 5000 + '\"\n(display 2)')" > long.scm
(display "before ")
(load "long.scm")
(display "not reached")
; stdout: 'before 1'
; error: Error: scheme_read: string literal exceeds 4080-byte buffer
; status: 1

;;; case: string->symbol of a 1,000-byte string is refused with a message
(define (repeat s n) (if (= n 0) "" (string-append s (repeat s (- n 1)))))
(define s (repeat "abcdefghij" 100))
(string-length s)
(string->symbol s)
; expect: 1000
; error: Error: string->symbol: symbol name longer than 255 bytes
; status: 1

;;; case: a lite request larger than a region gets a region of its own
; The vector fills its own region to the last element; what comes after it
; lands elsewhere and overwrites nothing.
; only: lite
(define v (make-vector 9000000 7))
(vector-set! v 8999999 'last)
(define after (list 1 2 3))
(define more (make-vector 10 0))
(list (vector-ref v 0) (vector-ref v 8999999) after (vector-length v))
; expect: (7 last (1 2 3) 9000000)

;;; case: a recursion that drops a little garbage at each level runs out of memory instead of crawling
; Near the limit each collection would scan the whole deep stack to give
; back a few bytes, level after level.
; only: full gc
; timeout: 60
(define (churn n) (+ 1 (begin (vector n n n n) (churn (- n 1)))))
(churn 0)
; error: Error: out of memory
; status: 1

;;; case: a single request larger than the machine can give is refused at once
; only: full gc
(display "before")
(newline)
(make-vector 100000000000 0)
; expect: before
; error: Error: out of memory
; status: 1

;;; case: every program starts and works under a 128 MiB limit on the address space
; The sanitizer builds, which reserve far more address space, run it without the limit.
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 131072; "$VESKER" -e '(display (vector-length (make-vector 100000 0)))' > out.txt 2>&1; echo " $?" >> out.txt)
(display (file->string "out.txt"))
; expect: 100000 0

;;; case: a runaway recursion that makes closures through eval ends with a message under a limit on the address space
; The sanitizer builds, which reserve far more address space, run it under a
; heap limit instead.
; setup: (if grep -q ASAN_OPTIONS "$VESKER"; then set -- --heap-limit=256M; else ulimit -v 400000; fi; "$VESKER" "$@" -e "(define (r n) (let ((f (eval (list 'lambda '(x) (list '+ 'x n 1 2 3))))) (+ (f 1) (r (+ n 1))))) (r 0)" > out.txt 2>&1; echo "status $?" >> out.txt)
(display (file->string "out.txt"))
; expect: Error: out of memory
; expect: status 1

;;; case: at the default limit each large object takes one chunk, whatever its size
; Three vectors of 24 MB each: four chunks in all.
; only: full gc
(define a (make-vector 3000000 1))
(define b (make-vector 3000000 2))
(define c (make-vector 3000000 3))
(list (vector-ref a 0) (vector-ref b 2999999) (vector-ref c 1500000) (vector-length c))
; expect: (1 2 3 3000000)

;;; case: a string grown to 4 MB by appends runs at the default limit
; Each copy larger than a chunk takes a chunk of its own; the copies dropped
; give their chunks back, so the heap never holds more than a few.
; only: full gc
; timeout: 60
(define (double s n) (if (< (string-length s) n) (double (string-append s s) n) s))
(define piece (double "x" 8192))
(define (grow s n) (if (< (string-length s) n) (grow (string-append s piece) n) s))
(define s (grow "" 4194304))
(list (string-length s) (string-ref s 4194303))
; expect: (4194304 "x")

;;; case: file->string of a 40 MB file runs at the default limit
; only: full gc
; setup: python3 -c "import sys; sys.stdout.write(('y' * 99 + '\n') * 400000)" > big.txt
(define s (file->string "big.txt"))
(list (string-length s) (substring s 39999997 39999999))
; expect: (40000000 "yy")

;;; case: the chunk after the 32nd is refused, with no line after the message
; Forty vectors of 1.6 MB, each in a chunk of its own, all kept.
; only: full gc
(define (keep n acc) (if (= n 0) acc (keep (- n 1) (cons (make-vector 200000 n) acc))))
(length (keep 40 '()))
; stderr: 'Error: out of memory\n'
; status: 1

;;; case: with a backtrace, the line after the message names the limit that was reached
; only: full gc
; setup: printf "(define (keep n acc) (if (= n 0) acc (keep (- n 1) (cons (make-vector 200000 n) acc))))\n(length (keep 40 '()))\n" > keep.scm; "$VESKER" --backtrace keep.scm 2> default.txt; "$VESKER" --backtrace --heap-limit=20M keep.scm 2> option.txt; VESKER_HEAP_LIMIT=20M "$VESKER" --backtrace keep.scm 2> variable.txt
(display (file->string "default.txt"))
(display (file->string "option.txt"))
(display (file->string "variable.txt"))
; stdout: 'Error: out of memory\n  the heap reached its default limit of 32 chunks; raise it with --heap-limit=SIZE\n  while evaluating the form at keep.scm:2\n  in keep, called at keep.scm:1\nError: out of memory\n  the heap reached its limit of 20M, set by --heap-limit; raise it with a larger --heap-limit=SIZE\n  while evaluating the form at keep.scm:2\n  in keep, called at keep.scm:1\nError: out of memory\n  the heap reached its limit of 20M, set by VESKER_HEAP_LIMIT; raise it with a larger VESKER_HEAP_LIMIT or --heap-limit=SIZE\n  while evaluating the form at keep.scm:2\n  in keep, called at keep.scm:1\n'

;;; case: runaway growth in the lite build ends with a message at its limit
; Nothing is ever collected there, so a loop that keeps every vector it
; makes reaches the limit given, as it would reach the default one.
; only: lite
; timeout: 60
; args: --heap-limit=256M
(define (grow n acc) (grow (+ n 1) (cons (make-vector 1000 n) acc)))
(grow 0 '())
; error: Error: out of memory
; status: 1

;;; case: pairs fill the lite heap up to a limit whose last region ends inside a fill step
; The last region is what the limit leaves: 35 MiB and 4 KiB beside the
; first region and the symbols' one, an end that no step of the pages
; filled ahead of the cursor reaches.
; only: lite
; timeout: 60
; args: --heap-limit=102404K
(define (grow n acc) (grow (+ n 1) (cons n acc)))
(grow 0 '())
; error: Error: out of memory
; status: 1

;;; case: with a backtrace, the lite build's message names the limit that was reached
; only: lite
; timeout: 60
; setup: printf "(define (grow n acc) (grow (+ n 1) (cons (make-vector 1000 n) acc)))\n(grow 0 '())\n" > grow.scm; "$VESKER" --backtrace --heap-limit=256M grow.scm 2> option.txt; VESKER_HEAP_LIMIT=256M "$VESKER" --backtrace grow.scm 2> variable.txt
(display (file->string "option.txt"))
(display (file->string "variable.txt"))
; stdout: 'Error: out of memory\n  the heap reached its limit of 256M, set by --heap-limit; raise it with a larger --heap-limit=SIZE\n  while evaluating the form at grow.scm:2\n  in grow, called at grow.scm:1\nError: out of memory\n  the heap reached its limit of 256M, set by VESKER_HEAP_LIMIT; raise it with a larger VESKER_HEAP_LIMIT or --heap-limit=SIZE\n  while evaluating the form at grow.scm:2\n  in grow, called at grow.scm:1\n'

;;; case: the lite build's default limit holds a request beyond it
; The default is at least 1 GiB and at most what the machine has; the
; environment variable sets the same limit as the option.
; only: lite
; setup: VESKER_HEAP_LIMIT=128M "$VESKER" -e '(make-vector 20000000 0)' > env.txt 2>&1; echo "status $?" >> env.txt
(display (file->string "env.txt"))
(make-vector 100000000000 0)
; expect: Error: out of memory
; expect: status 1
; error: Error: out of memory
; status: 1

;;; case: a deep non-tail recursion builds a long list with a limit given
; Three million levels, each keeping its frame until the list is built on
; the way back; the heap grows with the frames it scans, so a collecting
; program collects only a few times (also in a build that collects at every
; few allocations, where it checks every collection's work).
; args: --heap-limit=1G
; timeout: 120
(define (build n) (if (= n 0) '() (cons n (build (- n 1)))))
(define l (build 3000000))
(list (length l) (car l) (list-ref l 2999999))
; expect: (3000000 3000000 1)
