;;; case: started with standard output or error closed, the program's first file is its own
; Without standard descriptors of its own, the file would take number 1 or 2
; and receive what is printed, or the error message.
; setup: printf '(define f (open-output-file "f")) (display "printed") (display "written" f) (car 1)' > prog.scm
; setup: "$VESKER" prog.scm >&- 2>err1; echo $? >status1; cp f f1
; setup: "$VESKER" prog.scm 2>&- >out2; echo $? >status2; cp f f2
(for-each (lambda (name) (display (file->string name)) (display "|"))
          '("f1" "err1" "status1" "f2" "out2" "status2"))
; stdout: 'written|Error: car: not a pair: 1\n|1\n|written|printed|1\n|'

;;; case: printing into a pipe whose reader has gone ends the program, by SIGPIPE or with status 1
; Run once as usual and once with SIGPIPE ignored by the shell, which used
; to leave the program printing into the closed pipe for ever.
; setup: printf '(define (loop) (display "y") (newline) (loop)) (loop)' > yes.scm
; setup: (timeout 20 "$VESKER" yes.scm 2>err1; echo $? >status1) | head -n 1 >out1
; setup: (trap '' PIPE; timeout 20 "$VESKER" yes.scm 2>err2; echo $? >status2) | head -n 1 >out2
(for-each (lambda (name) (display (file->string name)) (display "|"))
          '("out1" "err1" "status1" "out2" "err2" "status2"))
; stdout: 'y\n||141\n|y\n|Error: output: standard output is closed\n|1\n|'

;;; case: the three programs start and run under a 256 MiB address space
; Sanitizer builds reserve far more address space than that for themselves,
; so there the limit is left off.
; setup: printf '(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1))))) (display (count 30000)) (newline) (display (vector-length (make-vector 100000 0))) (newline)' > prog.scm
; setup: (grep -q ASAN_OPTIONS "$VESKER" || ulimit -v 262144; "$VESKER" prog.scm >out 2>&1; echo $? >>out)
(display (file->string "out"))
; expect: 30000
; expect: 100000
; expect: 0
