;;; case: a fresh process draws the fixed sequence
(write (list (random-int 100) (random-int 100) (random-int 100) (random-int 100) (random-int 100)))
; stdout: '(20 82 68 32 37)'
;;; case: a fresh state is SplitMix64 from 0, low half first; seeding with 0 restores it
(define s (random-state))
(write s)
(define skipped (list (random-int 100) (random-int 100)))
(write (random-seed! 0))
(write (list (equal? (random-state) s) (random-int 100) (random-int 100) (random-int 100)))
; stdout: '(2065550767 3793791033 2713282036 1853398634 2148091215 113532184 1917616620 4169906344)#<void>(#t 20 82 68)'
;;; case: the full 64-bit outputs of xoshiro256**, seen through a large modulus
(random-seed! 12345)
(write (list (random-int 1152921504606846975) (random-int 1152921504606846975)
             (random-int 1152921504606846975)))
(random-seed! -1)
(write (list (random-int 1000000) (random-int 1000000) (random-int 1000000)))
; stdout: '(1038702275010286758 93073685994703048 476562280882164631)(168392 973869 476126)'
;;; case: random-state does not advance the state and random-state! replays it
(define s (random-state))
(define s2 (random-state))
(define a (list (random-int 1000) (random-int 1000) (random-int 1000)))
(write (random-state! s))
(define b (list (random-int 1000) (random-int 1000) (random-int 1000)))
(write (list (equal? s s2) (eq? s s2) (equal? a b) (length s)))
; stdout: '#<void>(#t #f #t 8)'
;;; case: random-int 1 always gives 0 and still advances the state
(define s (random-state))
(write (list (random-int 1) (random-int 1) (equal? s (random-state))))
(random-seed! 0)
(define zero (random-int 1))
(write (random-int 100))
; stdout: '(0 0 #f)82'
;;; case: random-state! keeps the low 32 bits and ignores elements after the eighth
(random-state! '(-1 -1 4294967296 4294967297 7 0 0 0 junk))
(write (random-state))
; stdout: '(4294967295 4294967295 0 1 7 0 0 0)'
;;; case: the all-zero state gives zeros for ever
(random-state! '(0 0 0 0 0 0 0 0))
(write (list (random-int 1000) (random-int 1000) (random-int 7) (random-state)))
; stdout: '(0 0 0 (0 0 0 0 0 0 0 0))'
;;; case: random-seed-from-os! reseeds away from the fixed sequence
(define s (random-state))
(write (random-seed-from-os!))
(define n (random-int 10))
(write (list (equal? s (random-state)) (and (>= n 0) (< n 10))))
; stdout: '#<void>(#f #t)'
;;; case: random-int with zero
(random-int 0)
; error: Error: random-int: n must be positive
; status: 1
;;; case: random-int with a negative bound
(random-int -5)
; error: Error: random-int: n must be positive
; status: 1
;;; case: random-int with a string bound
(random-int "5")
; error: Error: random-int: not an integer: "5"
; status: 1
;;; case: random-state! with three elements
(random-state! '(1 2 3))
; error: Error: random-state!: expected list of 8 integers
; status: 1
;;; case: random-state! with an improper list of seven elements
(random-state! '(1 2 3 4 5 6 7 . 8))
; error: Error: random-state!: expected list of 8 integers
; status: 1
;;; case: random-state! with a non-list
(random-state! 5)
; error: Error: random-state!: expected list of 8 integers
; status: 1
;;; case: random-state! with a symbol element leaves the state alone
(random-state! '(1 2 3 a 5 6 7 8))
; error: Error: random-state!: not an integer: a
; status: 1
;;; case: random-seed! with a string
(random-seed! "1")
; error: Error: random-seed!: not an integer: "1"
; status: 1
