;; The client of echo-server.scm: sends three lines, prints what comes back,
;; and with the last line ("shutdown") stops the server.

(define port-number 7070)

(define conn (tcp-connect "127.0.0.1" port-number))
(if (not conn)
    (begin (display "no server on port ")
           (display port-number)
           (newline)
           (exit 1)))

(define (ask line)
  (tcp-send conn (string-append line "\n"))
  (display "sent ")
  (write line)
  (display ", got ")
  (write (read-line conn))
  (newline))

(ask "hello")
(ask "Vesker speaks TCP")
(ask "shutdown")
(tcp-close conn)
