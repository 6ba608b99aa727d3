;; A TCP echo server for several clients at once, which never waits on any
;; one of them. It waits on the listening port and on every open connection
;; together (wait-for-input) and serves whichever is ready: it takes what a
;; client has sent with one tcp-recv, which returns at once, answers every
;; whole line, and keeps a line not yet ended for the next round; it sends
;; the answers with tcp-send-now, which writes only what the connection takes
;; at once, and keeps the rest for the next round. So a client that stays
;; silent, sends half a line, or sends much and never reads its answers holds
;; up no one, and one that leaves early only drops out of the list.
;;
;; The server stops reading a client while 64 KiB of answers wait for it, so
;; one that never reads stalls only itself; a client that has made no
;; progress for a minute (nothing sent, nothing read), or whose unended line
;; grows past 64 KiB, is disconnected. The line "shutdown" is answered "bye"
;; and stops the server.
;;
;;   out/full/vesker-full examples/echo-server-multi.scm    (port 7071)
;;   nc 127.0.0.1 7071                                     (as many as you like)
;;
;; echo-client.scm talks to it too, once its port number reads 7071.

(define port-number 7071)
(define idle-limit-ms 60000)
(define buffer-limit 65536)
(define recv-size 4096)

(define listener (tcp-listen port-number))
(if (not listener)
    (begin (display "cannot listen on port ")
           (display port-number)
           (newline)
           (exit 1)))
(display "echo server for many clients listening on port ")
(display port-number)
(newline)

;; A client is a vector: its connection, the start of a line not yet ended,
;; the answers not yet sent whole, how many bytes of them have gone, and the
;; time of its last progress.
(define (new-client conn) (vector conn "" "" 0 (current-time-ms)))
(define (connection c) (vector-ref c 0))
(define (unended c) (vector-ref c 1))
(define (answers c) (vector-ref c 2))
(define (sent c) (vector-ref c 3))
(define (backlog c) (- (string-length (answers c)) (sent c)))
(define (progress! c) (vector-set! c 4 (current-time-ms)))
(define (idle? c) (> (- (current-time-ms) (vector-ref c 4)) idle-limit-ms))

;; Queues an answer behind those still unsent.
(define (queue! c text)
  (vector-set! c 2 (string-append (substring (answers c) (sent c) (string-length (answers c)))
                                  text))
  (vector-set! c 3 0))

;; Sends what the connection takes now: #f when the client has gone.
(define (flush! c)
  (if (= (backlog c) 0)
      #t
      (let ((n (tcp-send-now (connection c) (answers c) (sent c))))
        (cond ((not n) #f)
              (else (if (> n 0) (progress! c))
                    (vector-set! c 3 (+ (sent c) n))
                    #t)))))

;; The position of the first line feed in s from i on, or #f.
(define (line-end s i)
  (cond ((= i (string-length s)) #f)
        ((equal? (string-ref s i) "\n") i)
        (else (line-end s (+ i 1)))))

;; Answers every whole line of text and keeps the rest as the unended line;
;; stop after the line "shutdown".
(define (answer-lines! c text)
  (let ((end (line-end text 0)))
    (cond ((not end) (vector-set! c 1 text) #t)
          ((equal? (substring text 0 end) "shutdown") (queue! c "bye\n") 'stop)
          (else (queue! c (substring text 0 (+ end 1)))
                (answer-lines! c (substring text (+ end 1) (string-length text)))))))

;; Takes what a ready client has sent: the client, #f when it has gone (the
;; end of its stream, an error, or a line too long), or stop.
(define (receive! c)
  (let ((data (tcp-recv (connection c) recv-size)))
    (if (or (not data) (equal? data ""))
        #f
        (begin
          (progress! c)
          (let ((outcome (answer-lines! c (string-append (unended c) data))))
            (cond ((eq? outcome 'stop) 'stop)
                  ((> (string-length (unended c)) buffer-limit) #f)
                  (else c)))))))

;; One client's turn: read it if it is ready, send what it can take, and
;; drop it when it has gone or idled too long. The client, #f, or stop.
(define (turn c ready)
  (let ((after (if (member (connection c) ready) (receive! c) c)))
    (cond ((eq? after 'stop) (flush! c) 'stop)
          ((and after (flush! c) (not (idle? c))) c)
          (else (tcp-close (connection c)) #f))))

;; The clients that remain after every turn, or stop.
(define (turns clients ready kept)
  (if (null? clients)
      kept
      (let ((next (turn (car clients) ready)))
        (cond ((eq? next 'stop) 'stop)
              (next (turns (cdr clients) ready (cons next kept)))
              (else (turns (cdr clients) ready kept))))))

;; One round: wait up to a second for input (a fiftieth while answers wait
;; to go), serve every client, accept a newcomer.
(define (serve clients)
  (let* ((readable (filter (lambda (c) (< (backlog c) buffer-limit)) clients))
         (waiting (filter (lambda (c) (> (backlog c) 0)) clients))
         (ready (wait-for-input (cons listener (map connection readable))
                                (if (null? waiting) 1000 20)))
         (remaining (turns clients ready '())))
    (cond ((eq? remaining 'stop) #t)
          ((member listener ready)
           (let ((conn (tcp-accept listener)))
             (serve (if conn (cons (new-client conn) remaining) remaining))))
          (else (serve remaining)))))

(serve '())
(tcp-close listener)
(display "echo server stopped")
(newline)
