// Prelude texts. Runs of blanks inside lines are part of the text.
#include "top/prelude.h"

const char default_prelude[] = "(define eq? eqv?)\n";
const size_t default_prelude_len = sizeof(default_prelude) - 1;
static_assert(sizeof(default_prelude) - 1 == 18);

const char cl_full_prelude[] =
    "(define (caar x) (car (car x)))\n"
    "(define (cdar x) (cdr (car x)))\n"
    "(define (cadar x) (car (cdr (car x))))\n"
    "(define (caddr x) (car (cdr (cdr x))))\n"
    "(define (cadddr x) (car (cdr (cdr (cdr x)))))\n"
    "(define (cddr x) (cdr (cdr x)))\n"
    "(define (cdddr x) (cdr (cdr (cdr x))))\n"
    "(define (cddddr x) (cdr (cdr (cdr (cdr x)))))\n"
    "(define (1+ n) (+ n 1))\n"
    "(define (1- n) (- n 1))\n"
    "(define (add1 n) (+ n 1))\n"
    "(define (sub1 n) (- n 1))\n"
    "(define (square x) (* x x))\n"
    "(define eq? eqv?)\n"
    "(define-macro (case expr . clauses)  (let ((tmp (gensym)))    `(let ((,tmp ,expr))       "
    "(cond ,@(map (lambda (c)                      (if (eq? (car c) (quote else))            "
    "              `(else ,@(cdr c))                          `((member ,tmp (quote ,(car "
    "c))) ,@(cdr c))))                    clauses)))))\n";
const size_t cl_full_prelude_len = sizeof(cl_full_prelude) - 1;
static_assert(sizeof(cl_full_prelude) - 1 == 763);
