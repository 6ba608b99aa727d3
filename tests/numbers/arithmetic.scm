;;; case: sums, differences and products over any number of arguments
(+)
(*)
(- 5)
(- 10 1 2)
(+ 1 2 3 4)
(* 2 3 -4)
; expect: 0
; expect: 1
; expect: -5
; expect: 7
; expect: 10
; expect: -24
;;; case: results wrap modulo 2^61
(* 1024 1024 1024 1024 1024 1024)
(+ 1152921504606846975 1)
(- -1152921504606846976 1)
(- -1152921504606846976)
(abs -1152921504606846976)
(* 1152921504606846975 1152921504606846975)
(* -1152921504606846976 -1)
; expect: -1152921504606846976
; expect: -1152921504606846976
; expect: 1152921504606846975
; expect: -1152921504606846976
; expect: -1152921504606846976
; expect: 1
; expect: -1152921504606846976
;;; case: comparisons read two arguments, signed
(< 1 2 0)
(= 3 3 4)
(< -1152921504606846976 1152921504606846975)
(> -1 -2)
(<= 2 2)
(>= 1 2)
(= -7 -7)
; expect: #t
; expect: #t
; expect: #t
; expect: #t
; expect: #t
; expect: #f
; expect: #t
;;; case: division truncates toward zero; remainder follows the dividend, modulo the divisor
(list (quotient 7 2) (remainder 7 2) (modulo 7 2) (/ 7 2))
(list (quotient -7 2) (remainder -7 2) (modulo -7 2) (/ -7 2))
(list (quotient 7 -2) (remainder 7 -2) (modulo 7 -2) (/ 7 -2))
(list (quotient -7 -2) (remainder -7 -2) (modulo -7 -2) (/ -7 -2))
(list (modulo -6 3) (modulo 6 -3) (remainder 0 -3))
; expect: (3 1 1 3)
; expect: (-3 -1 1 -3)
; expect: (-3 1 -1 -3)
; expect: (3 -1 -1 3)
; expect: (0 0 0)
;;; case: the one quotient outside the range wraps
(quotient -1152921504606846976 -1)
(/ -1152921504606846976 -1)
(remainder -1152921504606846976 -1)
(modulo -1152921504606846976 -1)
; expect: -1152921504606846976
; expect: -1152921504606846976
; expect: 0
; expect: 0
;;; case: abs, min and max
(abs -5)
(abs 5)
(min 3 1 2)
(max 3)
(max -1 -5 -3)
(min 4 -1152921504606846976)
; expect: 5
; expect: 5
; expect: 1
; expect: 3
; expect: -1
; expect: -1152921504606846976
;;; case: expt wraps and gives 0 for a negative exponent
(expt 2 10)
(expt 0 0)
(list (expt 2 -1) (expt 1 -1) (expt -1 -3))
(expt 2 60)
(expt 2 61)
(expt -2 3)
(expt 3 40)
(expt 7 100)
; expect: 1024
; expect: 1
; expect: (0 0 0)
; expect: -1152921504606846976
; expect: 0
; expect: -8
; expect: 628450412988459041
; expect: -883233527741932959
;;; case: expt with a huge exponent finishes
(expt 1 1000000000000000)
(expt -1 1000000000000001)
(expt 2 1000000000000000)
; expect: 1
; expect: -1
; expect: 0
;;; case: gcd of the magnitudes
(gcd 12 18)
(gcd -12 18)
(gcd 12 -18)
(gcd 7 0)
(gcd 0 -5)
(gcd 0 0)
(gcd -1152921504606846976 0)
; expect: 6
; expect: 6
; expect: 6
; expect: 7
; expect: 5
; expect: 0
; expect: -1152921504606846976
;;; case: isqrt rounds down
(list (isqrt 0) (isqrt 1) (isqrt 2) (isqrt 3) (isqrt 4) (isqrt 15) (isqrt 16))
(isqrt 999999)
(isqrt 1000000)
(isqrt 1152921504606846975)
; expect: (0 1 1 1 2 3 4)
; expect: 999
; expect: 1000
; expect: 1073741823
;;; case: numeric predicates
(list (odd? -3) (even? -4) (even? 0) (odd? 0) (zero? 0) (zero? -1))
(list (negative? -1) (negative? 0) (positive? 1) (positive? 0))
(list (number? 5) (number? "5") (number? #t) (number? '()) (integer? 5) (integer? 'a))
; expect: (#t #t #t #f #t #f)
; expect: (#t #f #t #f)
; expect: (#t #f #f #f #t #f)
