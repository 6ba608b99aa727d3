((lambda (a) a) 1 2 3)
((lambda args args) 1 2)
((lambda (a . r) r) 1)
((lambda (a . r) r) 1 2 3)
