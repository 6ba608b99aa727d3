#pragma once
// Errors a program handles: raising them (error, raise), catching them
// (with-error-handler), cleaning up on the way out (dynamic-wind), and the
// error objects a handler receives.
//
// Each with-error-handler and dynamic-wind in progress is a point on one
// chain, innermost first, that records the state as it stood when the call
// began (top/toplevel.h, UnwindState). An error raised while a handler is
// on the chain -- by `error`, by `raise`, or by any message of the fatal
// path but running out of memory and Ctrl-C -- jumps to the innermost point,
// which puts that state back. A dynamic-wind's point then runs its `after`
// and passes the error on outwards; a handler's point calls the handler with
// it, outside the thunk. With no handler on the chain an error is not
// caught: it ends the program as it always did, and in the interactive mode
// the prompt takes it after the message, running the `after` of every
// dynamic-wind it leaves.

#include "core/value.h"

struct CatchPoint;

// The innermost point in progress (null when none), and the return to one
// recorded earlier, for code that abandons the evaluations above it.
CatchPoint* catch_innermost();
void catch_return_to(CatchPoint* point);

// Builtins: each takes its evaluated arguments as one list.
Value bi_error(Value args);                   // error
Value bi_raise(Value args);                   // raise
Value bi_with_error_handler(Value args);      // with-error-handler
Value bi_dynamic_wind(Value args);            // dynamic-wind
Value bi_error_objectp(Value args);           // error-object?
Value bi_error_object_message(Value args);    // error-object-message
Value bi_error_object_irritants(Value args);  // error-object-irritants
