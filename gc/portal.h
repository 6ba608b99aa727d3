#pragma once
// Portals: the global environment carried to a file and back. Collector
// builds write text portals (portal_text.cpp), the lite build heap images
// (portal_image.cpp).

#include "core/value.h"

// Evaluates a datum that a reader loop (the top-level loop, load) has read,
// in the global environment (gc/toplevel.cpp). A heap image resumed while it
// runs replaces the memory the running code stands on, so the rest of the
// outermost such evaluation in progress is abandoned (toplevel_abandon): the
// loads begun inside it are given back, the reader's input is put back as it
// was when that evaluation began, and its value is the one given to
// toplevel_abandon. An outermost datum that is a call of heap-restore
// restores as a whole form (gc/snapshot.h).
Value portal_eval_toplevel(Value datum);
// True while such an evaluation is in progress.
bool toplevel_in_progress();
// The native stack address of the outermost evaluation's frame: everything
// the running code holds on the stack lies below it.
const uint8_t* toplevel_frame();
// Abandons the outermost evaluation in progress, which gives `result`. Only
// while toplevel_in_progress().
[[noreturn]] void toplevel_abandon(Value result);

// Closes a portal file being written and puts the output back on descriptor
// 1; nothing when no save is in progress. For code that recovers from an
// error raised in the middle of a save.
void portal_abandon_save();

// Puts portal state back after an evaluation was abandoned part-way (the
// interactive mode's recovery): a portal file being written is closed, and
// (image portals) the abandoned top-level evaluation no longer counts as the
// one a resume returns to.
void portal_abandon_save();

// Builtins: each takes its evaluated arguments as one list.
Value bi_portal_save(Value args);    // portal-save
Value bi_portal_resume(Value args);  // portal-resume
