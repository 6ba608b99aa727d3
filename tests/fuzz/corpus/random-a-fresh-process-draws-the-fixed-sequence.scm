(write (list (random-int 100) (random-int 100) (random-int 100) (random-int 100) (random-int 100)))
