;;; case: a definition prints nothing, a value prints with a newline
(define x 5)
x
; expect: 5
;;; case: zero is a datum like any other
0
; expect: 0
;;; case: void results are not printed
(if #f #f)
(define y)
y
;;; case: empty input exits quietly
;;; case: unbound variable ends the process
foo
1
; error: Error: unbound variable: foo
; status: 1
;;; case: two data on one line give two results
1 2
; expect: 1
; expect: 2
;;; case: the void datum of an unknown hash form is skipped
#x 3
; expect: 3
;;; case: options that run nothing leave the loop to run
; args: --no-backtrace --plain
42
; expect: 42
;;; case: a missing file on the command line ends the process and the files after it are not loaded
; setup: printf '(display "first ")' > a.scm; printf '(display "never")' > b.scm
; args: a.scm no-such-file.scm b.scm
42
; stdout: 'first '
; error: Error: load: cannot open no-such-file.scm
; status: 1
;;; case: a file that cannot be read on the command line is an error too, a directory for one
; setup: mkdir d
; args: d
; error: Error: load: cannot open d
; status: 1
;;; case: load called from a program still answers #f for a missing file
(display (load "no-such-file.scm"))
; stdout: '#f'
;;; case: a file argument is loaded and standard input is not read
; setup: printf '(display "from file")' > f.scm
; args: --no-backtrace f.scm
(display "from stdin")
; stdout: 'from file'
;;; case: an error in the first file stops before the second
; setup: printf '(display 1)(car 1)' > a.scm; printf '(display 2)' > b.scm
; args: a.scm b.scm
; stdout: '1'
; error: Error: car: not a pair: 1
; status: 1
;;; case: thirty thousand definitions, then the oldest is still found
; setup: python3 -c "import sys; sys.stdout.write(''.join('(define g%d %d)\n' % (i, i) for i in range(30000)) + '(display (+ g0 g29999))(newline)(define (heap-restore-like) g1)(heap-restore-like)\n')" > defs.scm
; args: defs.scm
; expect: 29999
