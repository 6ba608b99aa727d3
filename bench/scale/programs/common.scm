; Shared by every scale program: (phase NAME) writes the milliseconds since
; the previous phase on a line of its own, "@phase NAME MS", which the
; runner takes apart from the checksum lines.
(define phase-start (current-time-ms))
(define (phase name)
  (let ((now (current-time-ms)))
    (display "@phase ") (display name) (display " ") (display (- now phase-start)) (newline)
    (set! phase-start now)))
