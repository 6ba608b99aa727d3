;; Counts the lines and bytes of the file "input" as read-line returns them
;; from a child's output pipe (a line longer than 4094 bytes comes in pieces,
;; each counted as a line).
(define in (cdr (spawn-process-stdio "/bin/cat" '("input"))))
(define (count lines bytes)
  (let ((line (read-line in)))
    (if line (count (+ lines 1) (+ bytes (string-length line))) (list lines bytes))))
(write (count 0 0))
(newline)
