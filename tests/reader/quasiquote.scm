;;; case: quasiquote shorthands in the full build
; only: full
(quote `(a ,b ,@c , @d))
; expect: (quasiquote (a (unquote b) (unquote-splicing c) (unquote @d)))
;;; case: backquote and comma are symbol bytes elsewhere
; only: gc lite
(quote `(a ,b))
(quote (a ,b))
(symbol? (quote ,b))
; expect: `
; expect: (a ,b)
; expect: #t
