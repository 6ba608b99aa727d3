;; The same count in Petite Chez Scheme.
(define in (open-input-file "input"))
(let loop ((lines 0) (bytes 0))
  (let ((line (get-line in)))
    (if (eof-object? line)
        (begin (write (list lines bytes)) (newline))
        (loop (+ lines 1) (+ bytes (string-length line))))))
