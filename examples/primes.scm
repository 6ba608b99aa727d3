#!/usr/bin/env vesker-full
;; An executable script: with vesker-full on the PATH (see the README's
;; installation step), run it as
;;
;;   ./examples/primes.scm          the primes below 60
;;   ./examples/primes.scm 100      the primes below 100
;;
;; The first line starts with #!, so the system hands the file to vesker-full,
;; which skips that line; the arguments after the script's name are its own,
;; and (command-line) lists them after that name. Prints the primes below
;; the limit, found with a sieve.

(define args (cdr (command-line)))
(define limit (if (pair? args) (string->number (car args)) 60))
(when (not (and limit (>= limit 2)))
  (display "usage: primes.scm [LIMIT], LIMIT a number of at least 2\n" (current-error-port))
  (exit 2))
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
