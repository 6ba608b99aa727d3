;; A TCP echo server for several clients at once. It waits on the listening
;; port and on every open connection together (wait-for-input), and answers
;; whichever is ready, so a client that connects and stays silent holds up
;; no one, and one that leaves early, even without reading its answers, only
;; drops out of the list. A client silent for a minute is disconnected; the
;; line "shutdown" is answered "bye" and stops the server.
;;
;;   out/full/vesker-full examples/echo-server-multi.scm    (port 7071)
;;   nc 127.0.0.1 7071                                     (as many as you like)
;;
;; echo-client.scm talks to it too, once its port number reads 7071.

(define port-number 7071)
(define idle-limit-ms 60000)

(define listener (tcp-listen port-number))
(if (not listener)
    (begin (display "cannot listen on port ")
           (display port-number)
           (newline)
           (exit 1)))
(display "echo server for many clients listening on port ")
(display port-number)
(newline)

;; A client is a pair: its connection and the time its last line came.

;; Answers the next line of a client that is ready: the client with its new
;; time, #f when it has gone (or sent an empty line), or the symbol stop.
;; An answer to a client that has gone is lost (tcp-send gives #f), and the
;; next read of it gives #f.
(define (answer client)
  (let ((conn (car client))
        (line (read-line (car client))))
    (cond ((not line) (tcp-close conn) #f)
          ((equal? line "shutdown") (tcp-send conn "bye\n") 'stop)
          (else (tcp-send conn (string-append line "\n"))
                (cons conn (current-time-ms))))))

;; The clients that remain after answering those among `ready`, or stop.
(define (answer-all clients ready kept)
  (if (null? clients)
      kept
      (let* ((client (car clients))
             (next (cond ((member (car client) ready) (answer client))
                         ((> (- (current-time-ms) (cdr client)) idle-limit-ms)
                          (tcp-close (car client))
                          #f)
                         (else client))))
        (cond ((eq? next 'stop) 'stop)
              (next (answer-all (cdr clients) ready (cons next kept)))
              (else (answer-all (cdr clients) ready kept))))))

;; One round: wait up to a second for input, answer, accept a newcomer.
(define (serve clients)
  (let* ((ready (wait-for-input (cons listener (map car clients)) 1000))
         (remaining (answer-all clients ready '())))
    (cond ((eq? remaining 'stop) #t)
          ((member listener ready)
           (let ((conn (tcp-accept listener)))
             (serve (if conn (cons (cons conn (current-time-ms)) remaining) remaining))))
          (else (serve remaining)))))

(serve '())
(tcp-close listener)
(display "echo server stopped")
(newline)
