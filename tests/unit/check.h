#pragma once
// The unit tests' one assertion: CHECK reports a failed condition and counts
// it; check_report ends the test with the count.

#include <cstdio>

inline int check_failures;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
      check_failures++;                                                        \
    }                                                                          \
  } while (0)

// The exit status of a test: 0 when every check held.
inline int check_report(const char* test) {
  if (check_failures) {
    fprintf(stderr, "%s: %d checks failed\n", test, check_failures);
    return 1;
  }
  printf("%s: all checks passed\n", test);
  return 0;
}
