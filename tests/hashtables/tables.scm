;;; case: listings run from bucket 63 down, oldest first within a bucket
(define t (make-hash-table))
(hash-table-set! t 1 'a)
(hash-table-set! t 2 'b)
(hash-table-set! t 65 'c)
(write (list (hash-table-keys t) (hash-table-values t) (hash-table->alist t) (hash-table-size t)))
; stdout: '((2 1 65) (b a c) ((2 . b) (1 . a) (65 . c)) 3)'
;;; case: a delete rebuilds its bucket with the kept entries reversed
(define t (make-hash-table))
(hash-table-set! t 1 'a)
(hash-table-set! t 65 'b)
(hash-table-set! t 129 'c)
(hash-table-set! t 2 'd)
(write (hash-table-keys t))
(write (hash-table-delete! t 129))
(write (list (hash-table-keys t) (hash-table-size t) (hash-table-ref t 65)))
(hash-table-delete! t 1)
(hash-table-delete! t 65)
(write (list (hash-table-keys t) (hash-table-size t) (hash-table-exists? t 1)))
; stdout: '(2 1 65 129)#<void>((2 65 1) 3 b)((2) 1 #f)'
;;; case: deleting an absent key changes neither size nor order
(define t (make-hash-table))
(hash-table-set! t 1 'a)
(hash-table-set! t 65 'b)
(hash-table-set! t 129 'c)
(hash-table-delete! t 'absent)
(hash-table-delete! t 193)
(write (list (hash-table-keys t) (hash-table-size t)))
; stdout: '((1 65 129) 3)'
;;; case: setting a key again updates its entry in place
(define t (make-hash-table))
(hash-table-set! t 'k 1)
(hash-table-set! t 'j 2)
(define before (hash-table->alist t))
(define keys (hash-table-keys t))
(hash-table-set! t 'k 10)
(write (list (hash-table-size t) (equal? keys (hash-table-keys t)) (hash-table-ref t 'k)
             (cdr (assoc 'k before))))
; stdout: '(2 #t 10 10)'
;;; case: keys compare with equal?: strings by content, symbols and fixnums by identity
(define t (make-hash-table))
(hash-table-set! t (string-append "ab" "c") 1)
(hash-table-set! t "abc" 2)
(hash-table-set! t 1 'int)
(hash-table-set! t "1" 'str)
(hash-table-set! t 'a 'x)
(hash-table-set! t (string->symbol "a") 'y)
(write (list (hash-table-size t) (hash-table-ref t "abc") (hash-table-ref t 1)
             (hash-table-ref t "1") (hash-table-ref t 'a) (hash-table-ref t (integer->char 49))))
(define p (list 1 2))
(hash-table-set! t p 'pair)
(write (list (hash-table-ref t p) (hash-table-exists? t 'p) (hash-table-ref/default t 'missing 'none)))
; stdout: '(4 2 int str y str)(pair #f none)'
;;; case: negative fixnums use the low bits of their two's complement
(define t (make-hash-table))
(hash-table-set! t 0 'zero)
(hash-table-set! t -1 'm1)
(hash-table-set! t 63 'b63)
(hash-table-set! t -64 'm64)
(write (hash-table-keys t))
; stdout: '(-1 63 0 -64)'
;;; case: missing keys through ref/default and exists?
(define t (make-hash-table))
(hash-table-set! t 'present #f)
(write (list (hash-table-ref/default t 'absent 0) (hash-table-exists? t 'absent)
             (hash-table-exists? t 'present) (hash-table-ref t 'present)
             (hash-table-ref/default t 'present 0)))
; stdout: '(0 #f #t #f #f)'
;;; case: hash-table-ref of a missing key
(define t (make-hash-table))
(hash-table-set! t 'a 1)
(display (hash-table-ref t 'a))
(hash-table-ref t 'absent)
(display "not reached")
; stdout: '1'
; error: Error: hash-table-ref: missing key
; status: 1
;;; case: the predicates and the printed forms
(define t (make-hash-table))
(define s (make-hash-set))
(hash-table-set! t 'a (list 1 2))
(write (list (hash-table? t) (hash-table? s) (hash-set? s) (hash-set? t) (vector? t) (vector? s)
             (hash-table? #(1)) (hash-set? '()) (hash-table? -1)))
(write (list t s (make-hash-table)))
(display t)
; stdout: '(#t #f #t #f #f #f #f #f #f)(#<hash-table> #<hash-set> #<hash-table>)#<hash-table>'
;;; case: equal? tells distinct tables and sets apart
(define t (make-hash-table))
(define s (make-hash-set))
(write (list (equal? t t) (equal? t (make-hash-table)) (equal? (make-hash-set) (make-hash-set))
             (equal? t s) (equal? s #()) (eqv? t t)))
; stdout: '(#t #f #f #f #f #t)'
;;; case: sets add each equal key once
(define s (make-hash-set))
(write (list (hash-set-add! s 'x) (hash-set-add! s 'x) (hash-set-size s)))
(define added (list (hash-set-add! s "str") (hash-set-add! s 65) (hash-set-add! s 1)))
(write (list (hash-set-add! s (string-append "s" "tr")) (hash-set-contains? s "str")
             (hash-set-contains? s 'y) (hash-set-contains? s 65) (hash-set-size s)))
(write (equal? (hash-set->list s) (hash-set->list s)))
(write (length (hash-set->list s)))
(define n (make-hash-set))
(define added (list (hash-set-add! n 1) (hash-set-add! n 65) (hash-set-add! n 2)))
(write (list added (hash-set->list n) (hash-set->list (make-hash-set))))
; stdout: '(#t #f 1)(#f #t #f #t 4)#t4((#t #t #t) (2 1 65) ())'
;;; case: many keys across collections, each still found
(define t (make-hash-table))
(define s (make-hash-set))
(define (fill i)
  (if (< i 10000)
      (begin (hash-table-set! t (number->string i) i)
             (hash-table-set! t i (list i))
             (hash-set-add! s (number->string i))
             (fill (+ i 1)))))
(fill 0)
(define (check i)
  (cond ((= i 10000) 'ok)
        ((and (= (hash-table-ref t (number->string i)) i) (equal? (hash-table-ref t i) (list i))
              (hash-set-contains? s (number->string i)))
         (check (+ i 1)))
        (else i)))
(write (list (check 0) (hash-table-size t) (hash-set-size s) (length (hash-table-keys t))
             (length (hash-table->alist t)) (length (hash-set->list s))))
(define (drop i) (if (< i 10000) (begin (hash-table-delete! t i) (drop (+ i 2)))))
(drop 0)
(write (list (hash-table-size t) (length (hash-table-values t)) (hash-table-exists? t 2)
             (hash-table-exists? t 3) (hash-table-exists? t "2")))
; stdout: '(ok 20000 10000 20000 20000 10000)(15000 15000 #f #t #t)'
; timeout: 60
;;; case: the size stays true when mutated keys come to match each other
(define t (make-hash-table))
(define (make-keys i acc) (if (= i 0) acc (make-keys (- i 1) (cons (vector i) acc))))
(define keys (make-keys 65 '()))
(for-each (lambda (k) (hash-table-set! t k 'v)) keys)
(for-each (lambda (k) (vector-set! k 0 0)) keys)
(for-each (lambda (k) (hash-table-delete! t k)) keys)
(write (list (hash-table-size t) (length (hash-table-keys t))))
; stdout: '(0 0)'
