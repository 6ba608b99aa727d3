;;; case: lengths, and string-ref makes a fresh one-byte string
(write (list (string-length "") (string-length "abc") (string-length "a\0b")))
(define c1 (string-ref "abc" 1))
(define c2 (string-ref "abc" 1))
(write (list c1 (char? c1) (equal? c1 c2) (eqv? c1 c2)))
(write (string-ref "abc" 2))
; stdout: '(0 3 3)("b" #t #t #f)"c"'
;;; case: string-append copies every argument in order into one new string
(write (list (string-append) (string-append "ab" "" "c") (string-append "x")))
(define s "ab")
(write (eqv? (string-append s) s))
(write (string-length (string-append "a\0" "\0b")))
; stdout: '("" "abc" "x")#f4'
;;; case: string=? compares length and bytes and ignores further arguments
(write (list (string=? "ab" "ab") (string=? "ab" "abc") (string=? "abc" "abd")
             (string=? "" "") (string=? "ab" "ab" "x") (string=? "a\0" "a")))
; stdout: '(#t #f #f #t #t #f)'
;;; case: number->string gives the decimal form with a minus sign only
(write (list (number->string 0) (number->string -45) (number->string 7 2)
             (number->string 1152921504606846975) (number->string -1152921504606846976)))
; stdout: '("0" "-45" "7" "1152921504606846975" "-1152921504606846976")'
;;; case: string->number reads an optional minus and digits, else #f
(write (map string->number
            '("123" "-17" "007" "" "-" "+5" "12a" " 1" "1 " "3.5" "--1" "1152921504606846976")))
; stdout: '(123 -17 7 0 0 #f #f #f #f #f #f -1152921504606846976)'
;;; case: characters are one-byte strings
(write (list (char->integer "A") (char->integer "AB") (char->integer (integer->char 200))
             (integer->char 65) (integer->char 321) (char->integer (integer->char -1))
             (string? (integer->char 65)) (char->integer (integer->char 0))))
; stdout: '(65 65 200 "A" "A" 255 #t 0)'
;;; case: the character predicates test byte 0 for ASCII letters and digits
(write (map char-alphabetic? '("z" "A" "Z" "a" "1" "[" "@" "`" "{" "ab" "1a")))
(write (map char-numeric? '("7" "0" "9" "x7" "/" ":" "a")))
(write (char-alphabetic? (integer->char 233)))
; stdout: '(#t #t #t #t #f #f #f #f #f #t #f)(#t #t #t #f #f #f #f)#f'
;;; case: substring copies from start up to end
(write (list (substring "hello" 1 3) (substring "hello" 2 2) (substring "hello" 0 5)
             (substring "hello" 5 5) (substring "" 0 0)))
; stdout: '("el" "" "hello" "" "")'
;;; case: symbol->string and string->symbol
(write (symbol->string 'abc))
(write (list (eq? (string->symbol "abc") 'abc) (eq? (string->symbol "ABC") 'abc)
             (symbol? (string->symbol "")) (string-length (symbol->string (string->symbol "")))
             (eq? (string->symbol "") (string->symbol ""))
             (symbol->string (string->symbol "with space"))))
; stdout: '"abc"(#t #f #t 0 #t "with space")'
;;; case: string->symbol takes names up to 255 bytes
(define s8 "abcdefgh")
(define s64 (string-append s8 s8 s8 s8 s8 s8 s8 s8))
(define s256 (string-append s64 s64 s64 s64))
(define s255 (substring s256 0 255))
(define y (string->symbol s255))
(write (list (string-length (symbol->string y)) (eq? y (string->symbol (substring s256 1 256)))
             (eq? y (string->symbol (string-append (substring s255 0 100) (substring s255 100 255))))))
(string->symbol s256)
; stdout: '(255 #f #t)'
; error: Error: string->symbol: symbol name longer than 255 bytes
; status: 1
;;; case: gensym counts from g0 and passes over names read already
(write (list (gensym) (gensym)))
(write (eq? (gensym) 'g3))
(write (eq? (gensym) 'g3))
(write (gensym))
; stdout: '(g0 g1)#f#fg5'
;;; case: a gensym is the symbol read later with the same name
(define a (gensym))
(define b (gensym))
(write (list (eq? (gensym) 'g2) (eq? a 'g0) (symbol->string b)))
(write (eq? (gensym) (string->symbol "g4")))
; stdout: '(#f #t "g1")#t'
;;; case: far more symbols than the first symbol table holds
(define (loop n last)
  (if (= n 0) last (loop (- n 1) (gensym))))
(define last (loop 100000 #f))
(write (list last (eq? last (string->symbol "g99999")) (eq? 'g5000 (string->symbol "g5000"))
             (symbol->string (gensym))))
; stdout: '(g99999 #t #t "g100000")'
; timeout: 60
;;; case: strings built while collections run keep their bytes
(define (grow s n) (if (= n 0) s (grow (string-append s (number->string n) "-") (- n 1))))
(define (check n)
  (if (= n 0) 'ok
      (let ((s (grow "" 200)))
        (if (and (= (string-length s) 692) (string=? (substring s 0 8) "200-199-")
                 (string=? (substring s 686 692) "3-2-1-"))
            (check (- n 1))
            s))))
(write (check 100))
; stdout: 'ok'
