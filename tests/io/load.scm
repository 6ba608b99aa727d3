;;; case: load evaluates each form in order and returns void
; setup: printf '(define x 1) 0 (define y (+ x 1)) 42' > f.scm
(load "f.scm")
(list x y)
(load "f.scm")
(write (load "f.scm"))
(newline)
; expect: (1 2)
; expect: #<void>

;;; case: load of a missing file gives #f; of an empty file, void with nothing evaluated
; setup: : > empty.scm
; setup: mkdir dir
(load "missing.scm")
(load "dir")
(write (load "empty.scm"))
(newline)
; expect: #f
; expect: #f
; expect: #<void>

;;; case: nested loads resume the outer file, then pending standard input
; setup: printf '(display "a1 ")\n(load "b.scm")\n(display "a2 ")' > a.scm
; setup: printf '(display "b1 ")(load "c.scm")(display "b2 ")' > b.scm
; setup: printf '(display "c ")' > c.scm
(load "a.scm") (display "after") (newline) (display "next line") (newline)
; expect: a1 b1 c b2 a2 after
; expect: next line

;;; case: a command-line file that loads another file, then the next command-line file
; setup: printf '(display "lib ")' > lib.scm
; setup: printf '(display "second")(newline)' > second.scm
; run: file
; args: second.scm
(display "first ")
(load "lib.scm")
(display "first-end ")

; expect: first lib first-end second

;;; case: a form that loads its own file again is read from a fresh copy each time
; setup: printf '(define n (+ n 1))\n(if (< n 4) (load "self.scm"))\n(display n)' > self.scm
(define n 0)
(load "self.scm")
(newline)
; expect: 4444

;;; case: a file without a final line feed ends at its last byte
; setup: printf '(define s "abc")(define t (quote (1 2)))' > f.scm
(load "f.scm")
(write (list s t))
(newline)
; expect: ("abc" (1 2))

;;; case: definitions made while loading are global, also from inside a procedure
; setup: printf '(define inner 7)' > f.scm
(define (go) (load "f.scm"))
(go)
inner
; expect: 7

;;; case: an error in a loaded file ends the process; nothing after it runs
; setup: printf '(display "before ")\n(car 5)\n(display "after")' > bad.scm
(load "bad.scm")
(display "not reached")
; stdout: 'before '
; error: Error: car: not a pair
; status: 1

;;; case: load of a non-string is a type error
(load 'f)
; error: Error: load: not a string
; status: 1

;;; case: a large file of many definitions loads and stays readable
; setup: python3 -c "print(''.join('(define v%d %d)\n' % (i, i) for i in range(20000)))" > big.scm
(load "big.scm")
(list v0 v19999 (+ v1234 v4321))
; expect: (0 19999 5555)

;;; case: a file that empties or rewrites itself while it loads is read as it was opened
; The first form truncates the file, a later one rewrites it shorter; the
; loader reads its own copy, so every form of the original text runs.
; setup: python3 -c "print('(write-file \"self.scm\" \"\")\n(display \"one \")\n(write-file \"self.scm\" \"(display 9)\")\n' + ' ' * 9000 + '(display \"two\")')" > self.scm
(load "self.scm")
(newline)
(write (file->string "self.scm"))
(newline)
; expect: one two
; expect: "(display 9)"

;;; case: an executable script: a first line beginning with #! is skipped
; Run directly by the system through its #! line, named on the command line,
; and loaded; the same text with #! on its second line reads that #! as
; today, as an unrecognised # form followed by the rest of the line.
; setup: printf '#!%s\n(display "script ")\n' "$VESKER" > s.scm
; setup: chmod +x s.scm && ./s.scm > direct.txt
; setup: printf '#!\n(display "bare ")' > bare.scm
; setup: printf '#!' > only.scm
; setup: printf '\n#!(display "second ")' > late.scm
; setup: printf '#t (display "hash ")' > hash.scm
; args: {case} s.scm only.scm
(display (file->string "direct.txt"))
(load "s.scm")
(load "bare.scm")
(write (load "only.scm"))
(load "late.scm")
(load "hash.scm")
(newline)
; stdout: 'script script bare #<void>second hash \nscript '
