;;; case: a partly evaluated argument list survives collections run by a later argument
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(list (number->string 111) (list 'a (number->string 222)) (begin (churn 30000) 'x) (number->string 333))
; expect: ("111" (a "222") x "333")
;;; case: let bindings already evaluated survive collections run by a later init
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(let ((a (number->string 111)) (b (list "b" (number->string 222))) (c (begin (churn 30000) 'c)))
  (let* ((d (string-append a "!")) (e (begin (churn 30000) (list d b))))
    (list a b c e)))
; expect: ("111" ("b" "222") c ("111!" ("b" "222")))
;;; case: map keeps its partial result while the procedure allocates
(define (range i n) (if (< i n) (cons i (range (+ i 1) n)) '()))
(define r (map (lambda (i) (list i (number->string i))) (range 0 60000)))
(define (check l i)
  (cond ((null? l) i)
        ((equal? (car l) (list i (number->string i))) (check (cdr l) (+ i 1)))
        (else (list 'lost i))))
(check r 0)
; expect: 60000
; timeout: 60
;;; case: sort keeps a list that only it holds while it allocates
(define (range i n) (if (< i n) (cons i (range (+ i 1) n)) '()))
(define sorted (sort (map (lambda (i) (modulo (* i 7919) 30000)) (range 0 30000))))
(define (check l k)
  (cond ((null? l) k)
        ((= (car l) k) (check (cdr l) (+ k 1)))
        (else (list 'bad k (car l)))))
(check sorted 0)
; expect: 30000
;;; case: string-append and list->vector of lists that only they hold
(define (range i n) (if (< i n) (cons i (range (+ i 1) n)) '()))
(define s (apply string-append (map number->string (range 0 50000))))
(string-length s)
(substring s 0 10)
(substring s (- (string-length s) 10) (string-length s))
(define v (list->vector (map (lambda (i) (list i (number->string i))) (range 0 50000))))
(vector-length v)
(vector-ref v 0)
(vector-ref v 49999)
(define (check i)
  (cond ((= i 50000) 'ok)
        ((equal? (vector-ref v i) (list i (number->string i))) (check (+ i 1)))
        (else (list 'lost i))))
(check 0)
; expect: 238890
; expect: "0123456789"
; expect: "4999849999"
; expect: 50000
; expect: (0 "0")
; expect: (49999 "49999")
; expect: ok
; timeout: 60
;;; case: hash tables keyed by fresh pairs and strings keep their entries
(define t (make-hash-table))
(define s (make-hash-set))
(define keys (make-vector 5000 #f))
(define (fill i)
  (if (< i 5000)
      (let ((k (list i)))
        (vector-set! keys i k)
        (hash-table-set! t k (number->string i))
        (hash-set-add! s (string-append "k" (number->string i)))
        (fill (+ i 1)))))
(fill 0)
(define (churn n) (if (> n 0) (begin (cons n n) (churn (- n 1)))))
(churn 50000)
(define (check i)
  (cond ((= i 5000) 'ok)
        ((and (equal? (hash-table-ref t (vector-ref keys i)) (number->string i))
              (hash-set-contains? s (string-append "k" (number->string i))))
         (check (+ i 1)))
        (else (list 'lost i))))
(check 0)
(hash-table-size t)
; expect: ok
; expect: 5000
;;; case: the reader keeps a long literal it is still building
; setup: python3 -c "print(\"(define big '(\" + ' '.join('(%d \\\"s%d\\\")' % (i, i) for i in range(40000)) + '))')" > big.scm
(load "big.scm")
(define (check l i)
  (cond ((null? l) i)
        ((equal? (car l) (list i (string-append "s" (number->string i)))) (check (cdr l) (+ i 1)))
        (else (list 'lost i (car l)))))
(check big 0)
; expect: 40000
