#pragma once
// The inlining the evaluator's speed rests on. An unoptimised build calls
// these functions instead: its frames keep every local apart, and inlined
// they would add up to far more stack for each level of recursion.
#if defined(__OPTIMIZE__)
#define EVAL_HOT [[gnu::always_inline]]
#else
#define EVAL_HOT
#endif
