// define-macro, macro lookup and quasiquote expansion.
#ifdef CL_FULL
#include "eval/macro.h"

#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/eval.h"

// A list of new pairs holding the elements of proper list a, ending in b.
static Value list_append_ab(Value a, Value b) {
  ListBuilder copy;
  Value whole = a;
  for (; is_pair(a); a = cdr(a)) copy.push(car(a));
  if (a != VAL_NIL) die_error_value("unquote-splicing", "not a proper list", whole);
  return copy.finish(b);
}

// The operand of an (unquote x) or (unquote-splicing x) form.
static Value unquote_operand(Value form, const char* name) {
  Value rest = cdr(form);
  if (!is_pair(rest)) die_error_value(name, "malformed form", form);
  return car(rest);
}

// Copies the template's pairs; the cdr direction is followed in a loop so a
// long template does not nest.
Value quasiquote_expand(Value t, EnvNode* e, QuasiPart part, void* parts) {
  stack_check("quasiquote");
  ListBuilder copy;
  for (;;) {
    if (!is_pair(t)) return copy.finish(t);
    if (car(t) == sym_unquote_val) return copy.finish(part(parts, unquote_operand(t, "unquote"), e));
    if (is_pair(car(t)) && car(car(t)) == sym_unquote_spl_val) {
      Value v = part(parts, unquote_operand(car(t), "unquote-splicing"), e);
      // The rest is expanded before the splice is copied, as (append v rest).
      Value r = quasiquote_expand(cdr(t), e, part, parts);
      return copy.finish(list_append_ab(v, r));
    }
    copy.push(quasiquote_expand(car(t), e, part, parts));
    t = cdr(t);
  }
}

Value eval_define_macro(Value form, EnvNode* e) {
  Value a = cdr(form);
  if (!is_pair(a) || !is_pair(car(a)) || !is_sym(car(car(a))) || !is_pair(cdr(a)))
    die_error_value("define-macro", "malformed form", form);
  Value head = car(a);
  Value m = make_closure(cdr(head), wrap_begin(cdr(a)), e);
  env_note_macro(car(head));
  macro_env_head = env_define(car(head), m, macro_env_head);
  return VAL_VOID;
}

Value macro_lookup(Value sym) {
  for (EnvNode* n = macro_env_head; n; n = n->next)
    if (n->sym == sym) return n->val;
  return VAL_FALSE;
}
#endif
