; Many small trees: complete binary trees of small depth built and walked
; over and over, and every binary tree of up to eleven nodes enumerated and
; measured; short-lived pairs and deep-first walks.
(define (make-tree d)
  (if (= d 0) (cons '() '()) (cons (make-tree (- d 1)) (make-tree (- d 1)))))
(define (count t)
  (if (null? (car t)) 1 (+ 1 (count (car t)) (count (cdr t)))))
(define (build-and-walk n d acc)
  (if (= n 0) acc (build-and-walk (- n 1) d (+ acc (count (make-tree d))))))
; All trees of n internal nodes: a leaf is (), a node a pair of two trees.
(define (trees n)
  (if (= n 0)
      (list '())
      (let loop ((i 0) (acc '()))
        (if (= i n)
            acc
            (loop (+ i 1)
                  (fold-left (lambda (acc l)
                               (fold-left (lambda (acc r) (cons (cons l r) acc))
                                          acc (trees (- n 1 i))))
                             acc (trees i)))))))
(define (height t)
  (if (null? t) 0 (+ 1 (max (height (car t)) (height (cdr t))))))
(define (heights n)
  (fold-left (lambda (s t) (+ s (height t))) 0 (trees n)))
(define (repeat k acc)
  (if (= k 0)
      acc
      (repeat (- k 1) (+ acc (build-and-walk 200 6 0) (build-and-walk 20 10 0) (heights 9)))))
(display (repeat 18 0))
(newline)
