#pragma once
// The names Tab completes at the prompt: every name bound in the global
// environment, and the keywords (the special forms) and the further chain of
// bindings (the macros) that the loop names.

#include <string>
#include <vector>

#include "core/value.h"

// What is offered besides the global names: `count` keyword names (0 for
// none; a null name is skipped), kept as given (names, not symbols, since an image resume may move
// every symbol), and the names bound in the chain whose head `*chain`
// holds (the macros; null for none).
void completion_set_sources(const char* const* names, size_t count, EnvNode* const* chain);
// Every known name that begins with `prefix`, sorted, each once.
std::vector<std::string> completion_candidates(const std::string& prefix);
// The longest beginning that all the candidates share.
std::string completion_common_prefix(const std::vector<std::string>& candidates);
