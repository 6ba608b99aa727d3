(write (list (string-append) (string-append "ab" "" "c") (string-append "x")))
(define s "ab")
(write (eqv? (string-append s) s))
(write (string-length (string-append "a\0" "\0b")))
