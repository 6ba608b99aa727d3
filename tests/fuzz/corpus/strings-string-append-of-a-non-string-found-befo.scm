(display "x")
(string-append "a" 'b "c")
