;;; case: on a terminal the prompt comes before every datum and once more before end of input
; tty
; stdin: '(define x 5)\nx\n\x04'
; stdout: 'vesker> vesker> 5\nvesker> '
;;; case: one end-of-input key at the prompt ends the session
; tty
; stdin: '1\n\x04'
; stdout: 'vesker> 1\nvesker> '
;;; case: end of input in the middle of a datum ends that datum at once
; tty
; stdin: "(display 'ab\x04\x04\x04"
; stdout: 'vesker> abvesker> '
;;; case: on a pipe there is no prompt
(define x 5)
x
; expect: 5
