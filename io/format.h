#pragma once
// format: text built from a template and values, to a string or a port.

#include "core/value.h"

// Builtin: takes its evaluated arguments as one list.
Value bi_format(Value args);  // format
