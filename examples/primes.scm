#!/usr/bin/env vesker-full
;; An executable script: with vesker-full on the PATH (see the README's
;; installation step), run it as
;;
;;   ./examples/primes.scm
;;
;; The first line starts with #!, so the system hands the file to vesker-full,
;; which skips that line. Prints the primes below 60, found with a sieve.

(define limit 60)
(define composite (make-vector limit #f))

(define (strike! multiple step)
  (when (< multiple limit)
    (vector-set! composite multiple #t)
    (strike! (+ multiple step) step)))

(let next ((n 2) (primes '()))
  (cond ((= n limit)
         (display (reverse primes))
         (newline))
        ((vector-ref composite n)
         (next (+ n 1) primes))
        (else
         (strike! (* n n) n)
         (next (+ n 1) (cons n primes)))))
