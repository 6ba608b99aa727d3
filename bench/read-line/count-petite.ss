;; The same count with get-line, reading standard input.
(let loop ((lines 0) (bytes 0))
  (let ((line (get-line (current-input-port))))
    (if (eof-object? line)
        (begin (write (list lines bytes)) (newline))
        (loop (+ lines 1) (+ bytes (string-length line))))))
