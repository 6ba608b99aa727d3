#pragma once
// Portals: the global environment carried to a file and back. Collector
// builds write text portals (portal_text.cpp), the lite build heap images
// (portal_image.cpp).

#include "core/value.h"

// Closes a portal file being written and puts the output back on descriptor
// 1; nothing when no save is in progress. For code that gives up an
// evaluation in the middle of a save.
void portal_abandon_save();

// Builtins: each takes its evaluated arguments as one list.
Value bi_portal_save(Value args);    // portal-save
Value bi_portal_resume(Value args);  // portal-resume
