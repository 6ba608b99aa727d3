;;; case: statistics start at zero and count explicit collections
; only: full gc
(gc-stats)
(gc-collect)
(car (gc-stats))
(> (cdr (gc-stats)) 0)
(gc-collect)
(car (gc-stats))
; expect: (0 . 0)
; expect: 1
; expect: #t
; expect: 2
;;; case: the live total counts what a global holds
; only: full gc
(gc-collect)
(define before (cdr (gc-stats)))
(define v (make-vector 1000 0))
(gc-collect)
(define grown (- (cdr (gc-stats)) before))
(and (>= grown 8008) (< grown 9000))
; expect: #t
;;; case: the collector builtins are absent without the collector
; only: lite
(gc-collect)
; error: Error: unbound variable: gc-collect
; status: 1
;;; case: a list of far more strings than the mark stack holds survives intact
; only: full gc
(define (build i acc) (if (< i 0) acc (build (- i 1) (cons (number->string i) acc))))
(define strings (build 99999 '()))
(gc-collect)
(define (check l i)
  (cond ((null? l) i)
        ((string=? (car l) (number->string i)) (check (cdr l) (+ i 1)))
        (else (list 'lost i (car l)))))
(check strings 0)
; expect: 100000
;;; case: a vector of many pairs, all waiting to be traced at once, keeps every pair
; only: full gc
(define v (make-vector 40000 #f))
(define (fill i) (if (< i 40000) (begin (vector-set! v i (list (number->string i) i)) (fill (+ i 1)))))
(fill 0)
(gc-collect)
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(churn 50000)
(define (check i)
  (cond ((= i 40000) 'ok)
        ((equal? (vector-ref v i) (list (number->string i) i)) (check (+ i 1)))
        (else (list 'lost i))))
(check 0)
; expect: ok
;;; case: objects keep their identity and tables keyed by them keep working
; only: full gc
(define key (list 'k))
(define saved key)
(define t (make-hash-table))
(hash-table-set! t key 'found)
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(churn 100000)
(gc-collect)
(eqv? saved key)
(hash-table-ref t key)
; expect: #t
; expect: found
;;; case: freed blocks are reused before the cursor advances
; only: full gc
(define junk (make-vector 200 0))
(set! junk #f)
(gc-collect)
(define mark (heap-snapshot))
(define small (list 1 2 3))
(= mark (heap-snapshot))
small
; expect: #t
; expect: (1 2 3)
;;; case: a live vector of a million elements, in a chunk of its own, survives collections
; only: full gc
(define v (make-vector 1000000 0))
(define (fill i)
  (if (< i 1000000)
      (begin (vector-set! v i (if (= 0 (modulo i 1000)) (number->string i) i)) (fill (+ i 1)))))
(fill 0)
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(churn 100000)
(gc-collect)
(define (check i)
  (cond ((= i 1000000) 'ok)
        ((equal? (vector-ref v i) (if (= 0 (modulo i 1000)) (number->string i) i)) (check (+ i 1)))
        (else (list 'lost i))))
(check 0)
(vector-length v)
; expect: ok
; expect: 1000000
; timeout: 60
;;; case: live data beyond thirty-two chunks ends with out of memory
; only: full gc
(define keep '())
(define (grab n) (if (> n 0) (begin (set! keep (cons (make-vector 100000 0) keep)) (grab (- n 1)))))
(grab 1000)
'unreachable
; error: Error: out of memory
; status: 1
;;; case: a heap that stays mostly live grows instead of collecting again at once
; only: full gc
(define (build n acc) (if (= n 0) acc (build (- n 1) (cons n acc))))
(define l (build 300000 '()))
(length l)
(< (car (gc-stats)) 60)
; expect: 300000
; expect: #t
