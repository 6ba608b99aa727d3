// Completion candidates, gathered anew at each Tab from the global chain
// (definitions made since the last Tab are offered too).
#include "io/completion.h"

#include <algorithm>
#include <initializer_list>

#include "core/env.h"

// Gathers the names that begin with a typed prefix and finds the beginning they share; the sources
// are kept as pointers, so what they point to must outlive every later query.
static const char* const* keywords;
static size_t keyword_count;
static EnvNode* const* extra_chain;

void completion_set_sources(const char* const* names, size_t count, EnvNode* const* chain) {
  keywords = names;
  keyword_count = count;
  extra_chain = chain;
}

std::vector<std::string> completion_candidates(const std::string& prefix) {
  std::vector<std::string> found;
  auto offer = [&](const char* name, size_t len) {
    // The length test comes first because compare reads prefix.size() bytes of name, more than a
    // shorter name has.
    if (len >= prefix.size() && prefix.compare(0, prefix.size(), name, prefix.size()) == 0)
      found.emplace_back(name, len);
  };
  for (size_t i = 0; i < keyword_count; i++)
    if (keywords[i]) offer(keywords[i], strlen(keywords[i]));
  for (EnvNode* chain : {global_env, extra_chain ? *extra_chain : nullptr})
    for (EnvNode* n = chain; n; n = n->next)
      if (is_sym(n->sym)) offer(sym_name(n->sym), sym_len(n->sym));
  std::sort(found.begin(), found.end());
  // unique drops only neighbouring equals, so it relies on the sort; a name bound twice is then
  // offered once.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::string completion_common_prefix(const std::vector<std::string>& candidates) {
  if (candidates.empty()) return std::string();
  std::string common = candidates.front();
  for (const std::string& c : candidates) {
    size_t n = 0;
    while (n < common.size() && n < c.size() && common[n] == c[n]) n++;
    // common can only shrink: define, then delay, stops at n = 2 and leaves de.
    common.resize(n);
  }
  return common;
}
