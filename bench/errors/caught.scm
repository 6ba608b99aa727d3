; Catches COUNT errors, each raised at the bottom of a recursion DEPTH calls
; deep (the two arguments after --), and prints the live heap after a
; collection (collecting programs) so that growth would show.
(define args (cdr (command-line)))
(define count (string->number (car args)))
(define depth (string->number (cadr args)))
(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))
(define (try) (with-error-handler (lambda (e) (error-object-message e)) (lambda () (deep depth))))
(define (loop i) (when (< i count) (try) (loop (+ i 1))))
(loop 0)
(define gc-stats-here (with-error-handler (lambda (e) #f) (lambda () (eval 'gc-stats))))
(when gc-stats-here
  ((eval 'gc-collect))
  (display (cdr (gc-stats-here)))
  (newline))
