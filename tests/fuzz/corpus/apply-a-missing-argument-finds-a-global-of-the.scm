(define b 'global)
((lambda (a b) b) 1)
