;;; case: every builtin of the collector builds is bound at start-up
; only: full gc
(define names '(+ - * = < > cons car cdr null? pair? not display newline list length <= >= zero? modulo number? eqv? equal? remainder abs min max boolean? symbol? string? procedure? quotient negative? positive? / odd? even? append reverse map filter fold-left for-each apply member assoc write string-length string-ref string-append string=? number->string string->number char->integer integer->char char-alphabetic? char-numeric? vector vector-ref vector-set! vector-length vector? make-vector vector->list list->vector char? list? substring expt gcd integer? portal-save portal-resume load open-output-file close-port port? write-file file->string tcp-listen tcp-accept tcp-connect tcp-recv tcp-send tcp-close heap-snapshot heap-restore current-time-ms read-from-string eval symbol->string make-hash-table hash-table? hash-table-set! hash-table-ref hash-table-ref/default hash-table-delete! hash-table-exists? hash-table-size hash-table-keys hash-table-values hash-table->alist make-hash-set hash-set? hash-set-add! hash-set-contains? hash-set-size hash-set->list tcp-sendfile isqrt random-seed! random-int random-state random-state! random-seed-from-os! cadr sort gensym exit values call-with-values spawn-process-stdio flush-port read-line gc-collect gc-stats with-arena arena-stats arena-set-mode string->symbol delete-file command-line getenv current-input-port current-output-port current-error-port list-ref wait-for-input tcp-send-now))
(length names)
(for-each (lambda (n) (if (procedure? (eval n)) #t (begin (display n) (newline)))) names)
; expect: 139
;;; case: the lite build has no collector builtins
; only: lite
(gc-collect)
; error: Error: unbound variable: gc-collect
; status: 1
;;; case: eq? is bound everywhere, the full prelude only in the full build
(eq? 'a 'a)
(procedure? caddr)
; only: full
; expect: #t
; expect: #t
;;; case: the full prelude is absent elsewhere
; only: gc lite
(eq? 'a 'a)
(procedure? caddr)
; expect: #t
; error: Error: unbound variable: caddr
; status: 1
;;; case: define-macro is an unbound variable outside the full build
; only: gc lite
(define-macro (m x) x)
; error: Error: unbound variable: define-macro
; status: 1
;;; case: every builtin of the lite build is bound at start-up
; only: lite
(define names '(+ - * = < > cons car cdr null? pair? not display newline list length <= >= zero? modulo number? eqv? equal? remainder abs min max boolean? symbol? string? procedure? quotient negative? positive? / odd? even? append reverse map filter fold-left for-each apply member assoc write string-length string-ref string-append string=? number->string string->number char->integer integer->char char-alphabetic? char-numeric? vector vector-ref vector-set! vector-length vector? make-vector vector->list list->vector char? list? substring expt gcd integer? portal-save portal-resume load open-output-file close-port port? write-file file->string tcp-listen tcp-accept tcp-connect tcp-recv tcp-send tcp-close heap-snapshot heap-restore current-time-ms read-from-string eval symbol->string make-hash-table hash-table? hash-table-set! hash-table-ref hash-table-ref/default hash-table-delete! hash-table-exists? hash-table-size hash-table-keys hash-table-values hash-table->alist make-hash-set hash-set? hash-set-add! hash-set-contains? hash-set-size hash-set->list tcp-sendfile isqrt random-seed! random-int random-state random-state! random-seed-from-os! cadr sort gensym exit values call-with-values spawn-process-stdio flush-port read-line string->symbol delete-file command-line getenv current-input-port current-output-port current-error-port list-ref wait-for-input tcp-send-now))
(length names)
(for-each (lambda (n) (if (procedure? (eval n)) #t (begin (display n) (newline)))) names)
; expect: 134
