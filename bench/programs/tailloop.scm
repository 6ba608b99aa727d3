; A named let counting to 10,000,000 in tail position.
(display (let loop ((i 0)) (if (< i 10000000) (loop (+ i 1)) i)))
(newline)
