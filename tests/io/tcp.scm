;;; case: connect, send, display and newline to a socket, receive to end of stream
; peer: python3 $TESTS/fixtures/tcp_peer.py reply {port}
(define (drain p)
  (let ((s (tcp-recv p 3)))
    (if (equal? s "") (write s) (begin (display s) (drain p)))))
(define p (tcp-connect "127.0.0.1" {port}))
(write (port? p))
(newline)
(write (tcp-send p "hi "))
(display '(a "b") p)
(newline p)
(newline)
(drain p)
(write (tcp-recv p 10))
(newline)
(tcp-close p)
; expect: #t
; expect: 3
; expect: echo:hi (a "b")
; expect: """"

;;; case: addresses are dotted decimal parts cut to 8 bits; missing parts are 0
; peer: python3 $TESTS/fixtures/tcp_peer.py reply {port} 2
(define (ask host)
  (let ((p (tcp-connect host {port})))
    (tcp-send p "x\n")
    (display (tcp-recv p 100))
    (close-port p)))
(ask "383.0.0.1")
(ask "")
; expect: echo:x
; expect: echo:x

;;; case: refused and malformed addresses give #f and leave no descriptor open
(define a (open-output-file "a"))
(close-port a)
(write (list (tcp-connect "127.0.0.1" {port}) (tcp-connect "localhost" {port})
             (tcp-connect "1.2.3.4.5" {port}) (tcp-connect "1.2.3.4." {port})
             (tcp-connect "1.2.3.x" {port}) (tcp-connect " 127.0.0.1" {port})))
(write (eqv? a (open-output-file "b")))
(newline)
; expect: (#f #f #f #f #f #f)#t

;;; case: listen on the port number modulo 65536, accept, talk line by line
; peer: python3 $TESTS/fixtures/tcp_peer.py client {port}
(define l (tcp-listen (+ 65536 {port})))
(write (port? l))
(write (tcp-listen {port}))
(newline)
(define c (tcp-accept l))
(write (read-line c))
(define sent (tcp-send c "pong\n"))
(write (read-line c))
(write (read-line c))
(newline)
(close-port c)
(tcp-close l)
; expect: #t#f
; expect: "ping""client got: pong"#f

;;; case: a second interpreter as the server
; setup: echo {port} > port
; peer: timeout 20 $VESKER $TESTS/fixtures/echo_server.scm
(define p (tcp-connect "127.0.0.1" {port}))
(define sent (tcp-send p "over the wire\n"))
(write (read-line p))
(write (read-line p))
(newline)
; expect: "served: over the wire"#f

;;; case: tcp-recv takes at most 65536 bytes per call, however many are asked for
; peer: python3 $TESTS/fixtures/tcp_peer.py send {port} 200000
(define p (tcp-connect "127.0.0.1" {port}))
(define (drain total biggest)
  (let ((s (tcp-recv p 1000000)))
    (if (equal? s "")
        (list total (<= biggest 65536))
        (drain (+ total (string-length s)) (max biggest (string-length s))))))
(write (drain 0 0))
(newline)
; expect: (200000 #t)

;;; case: tcp-recv of nothing sent, of a count of 0, of a negative count, of a non-port
; peer: python3 $TESTS/fixtures/tcp_peer.py silent {port}
(define p (tcp-connect "127.0.0.1" {port}))
(write (list (tcp-recv p 0) (tcp-recv p -1) (tcp-recv 5 10) (tcp-send #f "x") (tcp-send p "")))
(write (tcp-recv p 10))
(newline)
; expect: ("" #f #f #f 0)""

;;; case: tcp-recv with a count that is not a fixnum is a type error
(tcp-recv (open-output-file "f") "10")
; error: Error: tcp-recv: not an integer: "10"
; status: 1

;;; case: tcp-sendfile moves the whole file and returns its size
; setup: python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 1000)" > data
; peer: python3 $TESTS/fixtures/tcp_peer.py expect {port} data
(define p (tcp-connect "127.0.0.1" {port}))
(write (tcp-sendfile p "data"))
(write (read-line p))
(newline)
; expect: 256000"match"

;;; case: tcp-sendfile of an empty file, a missing file, to a non-port
; setup: : > empty
; peer: python3 $TESTS/fixtures/tcp_peer.py expect {port} empty
(define p (tcp-connect "127.0.0.1" {port}))
(write (list (tcp-sendfile p "missing") (tcp-sendfile 7 "empty") (tcp-sendfile p "empty")))
(write (read-line p))
(newline)
; expect: (#f #f 0)"match"

;;; case: tcp-sendfile to a file port appends the file at the port's position
; setup: printf 'one\n' > a
(define out (open-output-file "b"))
(display "zero\n" out)
(write (tcp-sendfile out "a"))
(close-port out)
(write (file->string "b"))
; stdout: '4"zero\none\n"'

;;; case: a server outlives a client that sent lines and left without reading the answers
(define l (tcp-listen {port}))
(define c (tcp-connect "127.0.0.1" {port}))
(define s (tcp-accept l))
(define sent (tcp-send c "a\nb\nc\n"))
(tcp-close c)
(define (serve got)
  (let ((line (read-line s)))
    (if line
        (begin (tcp-send s (string-append line "\n")) (serve (cons line got)))
        (reverse got))))
(write (serve '()))
(write (tcp-send s "more"))
(newline)
; expect: ("a" "b" "c")#f

;;; case: wait-for-input gives the ports ready to read or accept, in the order given
(define l (tcp-listen {port}))
(write (wait-for-input (list l) 0))
(define c (tcp-connect "127.0.0.1" {port}))
(write (equal? (wait-for-input (list l) 1000) (list l)))
(define s (tcp-accept l))
(write (wait-for-input (list s l c) 20))
(define sent (tcp-send c "one\ntwo\n"))
(write (equal? (wait-for-input (list l s c) 1000) (list s)))
(write (read-line s))
(write (equal? (wait-for-input (list c s s) 0) (list s s)))
(write (read-line s))
(write (wait-for-input (list s) 0))
(tcp-close c)
(write (equal? (wait-for-input (list l s) -1) (list s)))
(write (list (read-line s) (wait-for-input '() 1)))
(newline)
; expect: ()#t()#t"one"#t"two"()#t(#f ())

;;; case: wait-for-input of a list holding something other than a port is a type error
(wait-for-input (list (tcp-listen {port}) "port") 0)
; error: Error: wait-for-input: not a port: "port"
; status: 1

;;; case: wait-for-input without a time-out in milliseconds is a type error
(wait-for-input '() "1000")
; error: Error: wait-for-input: not an integer: "1000"
; status: 1

;;; case: read-line and tcp-recv taking turns on a socket see every byte once, in order
(define l (tcp-listen {port}))
(define out (tcp-connect "127.0.0.1" {port}))
(define in (tcp-accept l))
(define sent (tcp-send out "alpha\nbeta\ngamma\ndelta"))
(tcp-close out)
(write (list (read-line in) (tcp-recv in 3) (read-line in) (tcp-recv in 4) (read-line in)
             (read-line in) (read-line in) (tcp-recv in 10)))
(newline)
; expect: ("alpha" "bet" "a" "gamm" "a" "delta" #f "")

;;; case: tcp-send-now writes what a connection or pipe takes at once, from a start offset
; A connection nobody reads and a child that never reads its input both end
; up taking nothing, and the call returns 0 instead of waiting.
(define l (tcp-listen {port}))
(define c (tcp-connect "127.0.0.1" {port}))
(define s (tcp-accept l))
(define (double str k) (if (= k 0) str (double (string-append str str) (- k 1))))
(define block (double "0123456789abcdef" 12))
(define (fill port total)
  (let ((n (tcp-send-now port block)))
    (if (= n 0) total (fill port (+ total n)))))
(list (tcp-send-now c "abcdef" 2) (tcp-recv s 10) (tcp-send-now c "abc" 3) (tcp-send-now c ""))
(> (fill c 0) 65536)
(define child (spawn-process-stdio "/bin/cat" '()))
(> (fill (car child) 0) 4096)
(tcp-send-now (current-output-port) "on standard output\n" 3)
(list (tcp-send-now 5 "x") (tcp-send-now #f "x" 0))
(tcp-send-now c "abc" 4)
; expect: (4 "cdef" 0 0)
; expect: #t
; expect: #t
; expect: standard output
; expect: 16
; expect: (#f #f)
; error: Error: tcp-send-now: index out of range: 4
; status: 1

;;; case: tcp-send-now takes a string and an integer start
(tcp-send-now (current-output-port) "abc" "1")
; error: Error: tcp-send-now: not an integer: "1"
; status: 1
