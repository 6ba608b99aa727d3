(write (list (read-from-string "(a b) c") (read-from-string "0") (read-from-string "#f")
             (read-from-string " \"s\" ") (read-from-string "'x")))
(newline)
