(list (not #f) (not '()) (not 0) (not "") (not #t))
