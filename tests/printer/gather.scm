;;; case: a printed value larger than the gathering buffer comes out whole and in order
(define v (make-vector 30000 12))
(vector-set! v 29999 'end)
(define p (open-output-file "out"))
(write v p)
(close-port p)
(define s (file->string "out"))
(string-length s)
(substring s 0 10)
(substring s 89990 90003)
; expect: 90003
; expect: "#(12 12 12"
; expect: "12 12 12 end)"
;;; case: output gathered by a print before an error comes out before the message
(display (list 1 2 (vector 3 (car 4))))
(display "never")
; error: Error: car: not a pair: 4
; status: 1
;;; case: a display cut short by a circular structure writes what it had
(define v (vector 1 2))
(vector-set! v 1 (list 'a v))
(display (list "x" v))
; stdout: '("x" #(1 (a '
; error: Error: write: circular structure
; status: 1
;;; case: after a print refused as circular at the prompt, the same value prints once it is not
(define v (vector 1 2))
(vector-set! v 1 v)
(write v)
(vector-set! v 1 0)
(write v)
; args: -i --no-backtrace
; stdout: '#(1 #(1 0)'
; error: Error: write: circular structure
