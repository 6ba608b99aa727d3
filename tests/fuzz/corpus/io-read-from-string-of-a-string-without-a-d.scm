(write (list (read-from-string "") (read-from-string "   ") (read-from-string "; only a comment")
             (read-from-string ")")))
(newline)
