;;; case: --help prints the usage text and exits without reading standard input
; only: full
; args: --help
(display "not read")
; stdout: 'Usage: vesker-full [OPTION]... [FILE]... [-- ARG...]\n'
; stdout: '       vesker-full [OPTION]... SCRIPT [ARG]...\n'
; stdout: 'Runs programs written in the Vesker Lisp.\n'
; stdout: '\n'
; stdout: 'Each FILE is loaded in turn, and the program exits after the last one.\n'
; stdout: 'Without a FILE, data are read from standard input, evaluated and their\n'
; stdout: 'values printed: at a terminal (standard input and output both) in the\n'
; stdout: 'interactive mode, as with -i; otherwise in the plain loop, whose first\n'
; stdout: 'error ends the program, with the prompt "vesker> " when standard input\n'
; stdout: 'is a terminal.\n'
; stdout: 'A first FILE that begins with "#!" is a SCRIPT: every argument after it\n'
; stdout: "is one of its ARGs. A program gets the first FILE's name and the ARGs\n"
; stdout: 'from (command-line).\n'
; stdout: '\n'
; stdout: 'Options:\n'
; stdout: '  -e EXPR            evaluate the data in EXPR after the FILEs before it,\n'
; stdout: '                     printing nothing of its own; then exit, or with -i\n'
; stdout: '                     read on from standard input\n'
; stdout: '  -c EXPR            the same as -e EXPR\n'
; stdout: '  -i, --interactive  load the FILEs, then read from standard input; an error\n'
; stdout: '                     returns to the prompt, and on a terminal lines can be\n'
; stdout: '                     edited, earlier lines come back with Up and Down (kept\n'
; stdout: '                     in $HOME/.vesker_history) and Ctrl-C stops an evaluation\n'
; stdout: '  --plain            without -i, the plain loop also at a terminal\n'
; stdout: '  --heap-limit=SIZE  cap the heap at SIZE bytes (K, M, G suffixes); without\n'
; stdout: '                     it vesker-full and vesker-gc map at most 32 chunks (of\n'
; stdout: '                     1M, or one object larger than that each), and\n'
; stdout: '                     vesker-lite stops at the larger of 1G and half the\n'
; stdout: "                     machine's memory\n"
; stdout: "  --backtrace        after an error's message, say where it happened: the\n"
; stdout: '                     file and line of the form and the calls in progress\n'
; stdout: '                     (also with -i, or VESKER_BACKTRACE=1 in the environment)\n'
; stdout: "  --no-backtrace     only the error's message, also with -i\n"
; stdout: '  --help             print this text and exit\n'
; stdout: "  --version          print the program's name and version and exit\n"
; stdout: '  --                 end the FILEs: the arguments after it are ARGs\n'
; stdout: 'Any other argument beginning with "-" is an error, and nothing runs.\n'
; stdout: '\n'
; stdout: 'An error in a FILE prints its message alone; to see the file and line\n'
; stdout: 'where it happened and the calls in progress, run it with --backtrace.\n'
; stdout: '\n'
; stdout: 'Programs: vesker-full (macros, quasiquotation, collector), vesker-gc\n'
; stdout: '(collector, no macros), vesker-lite (no collector, heap-image portals).\n'
; stdout: '\n'
; stdout: 'Exit status: 0 at the end of the input or after the last FILE; 1 after an\n'
; stdout: 'error, a FILE that cannot be opened or an unknown option included; or the\n'
; stdout: 'argument of exit.\n'
;;; case: --version prints the program's name and version on one line
; only: full
; args: --version
; expect: vesker-full 0.1.0
;;; case: --version of vesker-gc
; only: gc
; args: --version
; expect: vesker-gc 0.1.0
;;; case: --version of vesker-lite
; only: lite
; args: --version
; expect: vesker-lite 0.1.0
;;; case: the first of --help and --version is answered, before any file is loaded
; only: lite
; setup: printf '(display "loaded")' > f.scm
; args: f.scm --version --help
(display "not read")
; expect: vesker-lite 0.1.0
;;; case: an unknown option before a file ends the program before anything runs
; setup: printf '(display "file ")' > f.scm
; args: -x f.scm
(display "not read")
; error: Error: unknown option: -x
; status: 1
;;; case: an unknown option after a file is refused as well, and the file is not loaded
; setup: printf '(display "file ")' > f.scm
; args: f.scm --script
; error: Error: unknown option: --script
; status: 1
;;; case: an unknown option alone does not start the loop
; args: --no-such-option
(display 1)
; error: Error: unknown option: --no-such-option
; status: 1
;;; case: an option that only begins like a known one is unknown, even before --help
; args: --heap-limits=8M --help
; error: Error: unknown option: --heap-limits=8M
; status: 1
;;; case: a lone - is not an option this program knows
; args: -
; error: Error: unknown option: -
; status: 1
;;; case: --version before an unknown option is answered
; only: lite
; args: --version -x
; expect: vesker-lite 0.1.0
;;; case: -c TEXT is taken as -e TEXT, in turn with the files
; setup: printf '(display "file ")' > f.scm
; args: -c '(display "before ")' f.scm -c '(display "after")'
(display "not read")
; stdout: 'before file after'
;;; case: -c without its text is an error before anything runs
; setup: printf '(display "file ")' > f.scm
; args: f.scm -c
; error: Error: -c: expected -c EXPR
; status: 1
;;; case: --plain on a pipe is the plain loop of every day
; args: --plain
(display 1)
(car '())
(display 2)
; stdout: '1'
; error: Error: car: not a pair: ()
; status: 1
;;; case: with -i on a pipe an error returns to the loop with every definition kept
; args: -i
(define (sq x) (* x x))
(define lst '(1 2))
(car '())
(sq 5)
(undefined-thing)
(cadr* lst)
lst
; expect: 25
; expect: (1 2)
; error: Error: car: not a pair: ()
; error:   while evaluating the form at <stdin>:5
; error: Error: unbound variable: undefined-thing
; error:   while evaluating the form at <stdin>:7
; error: Error: unbound variable: cadr*
; error:   while evaluating the form at <stdin>:8
;;; case: with -i the rest of the input after an error on the same line is still read
; args: -i
(car 1) (display "same line") (newline)
; expect: same line
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:3
;;; case: with -i the files are loaded first, then standard input is read
; setup: printf '(define greeting "hello")' > g.scm
; args: -i g.scm
greeting
; expect: "hello"
;;; case: with -i an error in a file stops the files and the loop starts
; setup: printf '(define a 1)(car 0)(define b 2)' > a.scm; printf '(define c 3)' > c.scm
; args: a.scm -i c.scm
a
b
c
; expect: 1
; error: Error: car: not a pair: 0
; error:   while evaluating the form at a.scm:1
; error: Error: unbound variable: b
; error:   while evaluating the form at <stdin>:5
; error: Error: unbound variable: c
; error:   while evaluating the form at <stdin>:6
;;; case: with -i a missing file is reported and the loop starts
; args: --interactive no-such.scm
(+ 1 2)
; expect: 3
; error: Error: load: cannot open no-such.scm
;;; case: with -i the end of input ends the loop with status 0, and exit keeps its status
; args: -i
(car 1)
(exit 7)
(display "never")
; error: Error: car: not a pair: 1
; error:   while evaluating the form at <stdin>:3
; status: 7
