;; A pipeline through two child processes: a list of words goes through
;; tr(1), which turns it to upper case, and the result through sort(1).
;; spawn-process-stdio starts a program with its standard input and output
;; connected to the interpreter by two pipes and returns them as a pair of
;; ports: (input-of-child . output-of-child).
;;
;;   out/full/vesker-full examples/pipeline.scm

;; Starts program with the argument list args, writes lines to it, closes its
;; input so that it sees the end, and returns the lines it wrote back. The
;; child gets an empty environment and no search of PATH, so the program is
;; named by its full path. (Writing everything before reading suits small
;; inputs; a child that writes much before its input ends would need its
;; output read in between.)
(define (run-filter program args lines)
  (let* ((ports (spawn-process-stdio program args))
         (to-child (car ports))
         (from-child (cdr ports)))
    (for-each (lambda (line)
                (display line to-child)
                (newline to-child))
              lines)
    (close-port to-child)
    (let collect ((acc '()))
      (let ((line (read-line from-child)))
        (if line
            (collect (cons line acc))
            (begin (close-port from-child)
                   (reverse acc)))))))

(define words '("pear" "apple" "fig" "cherry" "banana"))
(define shouted (run-filter "/usr/bin/tr" '("a-z" "A-Z") words))
(define sorted (run-filter "/usr/bin/sort" '() shouted))

(for-each (lambda (word) (display word) (newline)) sorted)
