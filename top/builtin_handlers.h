#pragma once
// The handler and the name of each builtin number (eval/registry.h), and
// their binding at start-up.

// Binds every builtin name in the global environment, number 0 first, and
// gives with-arena the evaluator's call of its thunk (gc/arena.h).
void init_builtins();
