#pragma once
// Portals: the global environment carried to a file and back. Collector
// builds write text portals (portal_text.cpp), the lite build heap images
// (portal_image.cpp).

#include "core/value.h"

// Evaluates a datum that a reader loop (the top-level loop, load) has read,
// in the global environment. A heap image resumed while it runs replaces the
// memory the running code stands on, so the rest of the outermost such
// evaluation in progress is abandoned, the reader's input is put back as it
// was when that evaluation began, and its value is #t. Elsewhere it is eval.
Value portal_eval_toplevel(Value datum);

// Puts portal state back after an evaluation was abandoned part-way (the
// interactive mode's recovery): a portal file being written is closed, and
// (image portals) the abandoned top-level evaluation no longer counts as the
// one a resume returns to.
void portal_abandon_save();

// Builtins: each takes its evaluated arguments as one list.
Value bi_portal_save(Value args);    // portal-save
Value bi_portal_resume(Value args);  // portal-resume
