#pragma once
// The handler and the name of each builtin number (eval/registry.h), and
// their binding at start-up.

// Binds every builtin name in the global environment, number 0 first.
void init_builtins();
