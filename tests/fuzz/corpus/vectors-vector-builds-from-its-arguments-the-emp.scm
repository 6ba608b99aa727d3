(write (list (vector) (vector-length (vector)) (vector 1 2 3) (vector-length (vector 1 "a" 'b))))
