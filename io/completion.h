#pragma once
// The names Tab completes at the prompt: every name bound in the global
// environment and the keywords the loop names (the special forms).

#include <string>
#include <vector>

#include "core/value.h"

// The keywords offered besides the global names: `count` symbols (0 for
// none), kept as given.
void completion_set_keywords(const Value* symbols, size_t count);
// Every known name that begins with `prefix`, sorted, each once.
std::vector<std::string> completion_candidates(const std::string& prefix);
// The longest beginning that all the candidates share.
std::string completion_common_prefix(const std::vector<std::string>& candidates);
