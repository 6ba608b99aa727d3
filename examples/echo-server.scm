;; A TCP echo server: every line a client sends comes back to it unchanged.
;; It serves one client at a time, as long as it runs; a client that sends
;; the line "shutdown" is answered "bye" and stops the server.
;;
;;   out/full/vesker-full examples/echo-server.scm    (listens on port 7070)
;;   out/full/vesker-full examples/echo-client.scm    (in a second terminal)
;;
;; Any program that speaks TCP can be the client, for example nc 127.0.0.1 7070.

(define port-number 7070)

;; Echoes the lines of one connection until it ends; returns #t when the
;; client asked the server to stop. read-line gives #f at the end of the
;; stream, and also for an empty line, which therefore ends the connection.
(define (serve-client conn)
  (let loop ()
    (let ((line (read-line conn)))
      (cond ((not line) #f)
            ((equal? line "shutdown") (tcp-send conn "bye\n") #t)
            (else (tcp-send conn (string-append line "\n"))
                  (loop))))))

(define listener (tcp-listen port-number))
(if (not listener)
    (begin (display "cannot listen on port ")
           (display port-number)
           (newline)
           (exit 1)))
(display "echo server listening on port ")
(display port-number)
(newline)

(let accept-next ()
  (let* ((conn (tcp-accept listener))
         (stop (serve-client conn)))
    (tcp-close conn)
    (if (not stop) (accept-next))))
(tcp-close listener)
(display "echo server stopped")
(newline)
