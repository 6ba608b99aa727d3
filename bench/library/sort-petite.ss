;; The same sort in Petite Chez Scheme (list-sort is stable, as sort is here).
(define in (open-input-file "input"))
(define (read-all i acc)
  (let ((line (get-line in)))
    (if (eof-object? line) (reverse acc)
        (read-all (+ i 1) (cons (cons (string->number line) i) acc)))))
(define sorted (list-sort (lambda (a b) (< (car a) (car b))) (read-all 0 '())))
(write (fold-left (lambda (acc p) (modulo (+ (* acc 31) (cdr p)) 1000000007)) 0 sorted))
(newline)
