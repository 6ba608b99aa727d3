;; Sorts the pairs (key . index) of the file "input" (one key per line) by
;; key with an ordering procedure, then prints a checksum of the order.
(define in (open-input-file "input"))
(define (read-all i acc)
  (let ((line (get-line in)))
    (if (eof-object? line) (reverse acc)
        (read-all (+ i 1) (cons (cons (string->number line) i) acc)))))
(define sorted (sort (read-all 0 '()) (lambda (a b) (< (car a) (car b)))))
(write (fold-left (lambda (acc p) (modulo (+ (* acc 31) (cdr p)) 1000000007)) 0 sorted))
(newline)
