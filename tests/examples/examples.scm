;;; case: the echo server answers the example client, then stops when told
; setup: sed 's/7070/{port}/' "$TESTS/../examples/echo-server.scm" >server.scm
; setup: sed 's/7070/{port}/' "$TESTS/../examples/echo-client.scm" >client.scm
; peer: "$VESKER" server.scm
; args: client.scm
; expect: sent "hello", got "hello"
; expect: sent "Vesker speaks TCP", got "Vesker speaks TCP"
; expect: sent "shutdown", got "bye"

;;; case: the pipeline sends words through tr and sort
; setup: cp "$TESTS/../examples/pipeline.scm" .
; args: pipeline.scm
; expect: APPLE
; expect: BANANA
; expect: CHERRY
; expect: FIG
; expect: PEAR

;;; case: the word counter counts the file named as its argument
; setup: cp "$TESTS/../examples/wordcount.scm" "$TESTS/../examples/words.txt" .
; args: wordcount.scm words.txt
; expect: 18 different words; the most frequent:
; expect: 7 the
; expect: 4 dog
; expect: 4 fox
; expect: 4 quick
; expect: 3 is

;;; case: the word counter run by the system counts its standard input
; setup: cp "$TESTS/../examples/wordcount.scm" . && sed -i "1s|.*|#!$VESKER|" wordcount.scm
; setup: printf 'to be or not to be\n\nthat is' | ./wordcount.scm > out.txt
(display (file->string "out.txt"))
; expect: 6 different words; the most frequent:
; expect: 2 be
; expect: 2 to
; expect: 1 is
; expect: 1 not
; expect: 1 or

;;; case: the word counter stops with status 1 when its input is missing
; setup: cp "$TESTS/../examples/wordcount.scm" .
; args: wordcount.scm missing.txt
; error: wordcount: cannot read missing.txt
; status: 1

;;; case: the portal counter carries its count across three runs
; setup: cp "$TESTS/../examples/counter.scm" .
; setup: "$VESKER" counter.scm >first.out && "$VESKER" counter.scm >second.out
(display (file->string "first.out"))
(display (file->string "second.out"))
; args: counter.scm {case}
; expect: run number 3
; expect: run number 1
; expect: run number 2

;;; case: the macros example loops, swaps and stops at the check that fails
; only: full
; setup: cp "$TESTS/../examples/macros.scm" .
; args: macros.scm
; expect: i = 0
; expect: i = 1
; expect: i = 2
; expect: (2 1)
; expect: check failed: (= (+ x y) 4)
; status: 1

;;; case: the executable script runs as a file argument, its #! line skipped
; only: full
; setup: cp "$TESTS/../examples/primes.scm" .
; args: primes.scm
; expect: (2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59)

;;; case: the executable script takes its limit as an argument, and refuses a bad one
; only: full
; setup: cp "$TESTS/../examples/primes.scm" . && sed -i "1s|.*|#!$VESKER|" primes.scm
; setup: ./primes.scm 20 > out.txt; ./primes.scm 1 2> err.txt; echo $? >> err.txt
(display (file->string "out.txt"))
(display (file->string "err.txt"))
; expect: (2 3 5 7 11 13 17 19)
; expect: usage: primes.scm [LIMIT], LIMIT a number of at least 2
; expect: 2

;;; case: the echo server for many clients answers one while another is silent or gone
; setup: sed 's/7071/{port}/' "$TESTS/../examples/echo-server-multi.scm" >server.scm
; peer: "$VESKER" server.scm
(define (connect) (tcp-connect "127.0.0.1" {port}))
(define (ask conn line)
  (tcp-send conn (string-append line "\n"))
  (write (read-line conn))
  (newline))
(define quiet (connect))
(define early (connect))
(define sent (tcp-send early "one\ntwo\nthree\n"))
(tcp-close early)
(define talker (connect))
(ask talker "hello")
(ask quiet "now me")
(ask talker "again")
(ask talker "shutdown")
(write (read-line quiet))
(newline)
; expect: "hello"
; expect: "now me"
; expect: "again"
; expect: "bye"
; expect: #f

;;; case: the echo server for many clients serves one while another holds half a line and another never reads
; The first peer sends half a line and waits; the second sends until every
; buffer between it and the server is full, and never reads. A third client
; is still answered at once, line by line, and an empty line comes back too.
; timeout: 60
; setup: sed 's/7071/{port}/' "$TESTS/../examples/echo-server-multi.scm" >server.scm
; peer: "$VESKER" server.scm
; peer: python3 "$TESTS/fixtures/tcp_peer.py" half {port}
; peer: python3 "$TESTS/fixtures/tcp_peer.py" hog {port}
(define talker (tcp-connect "127.0.0.1" {port}))
(define (ask line)
  (tcp-send talker (string-append line "\n"))
  (display (tcp-recv talker 100)))
(ask "hello")
(ask "")
(ask "again")
(ask "shutdown")
; stdout: 'hello\n\nagain\nbye\n'
