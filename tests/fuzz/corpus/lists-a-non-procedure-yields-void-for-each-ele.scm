(map 5 '(1 2))
(list (for-each 5 '(1 2)) (fold-left 5 0 '(1)))
