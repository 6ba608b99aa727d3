// The notes of source lines and calls, and the lines the fatal path writes
// from them.
#include "eval/backtrace.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "build/config.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/heap_limit.h"
#include "eval/eval.h"
#include "eval/registry.h"
#include "gc/collect.h"
#include "gc/forget_list.h"
#include "io/reader.h"

bool backtrace_on;

static constexpr char s_backtrace_env[] = "VESKER_BACKTRACE";
static constexpr int BACKTRACE_FRAMES_MAX = 20;  // calls shown; the rest are counted
static constexpr size_t BACKTRACE_LINE_MAX = 400;  // bytes of one line, newline included

static void write_backtrace();
static uint32_t source_name(const char* name, size_t len);
static void source_line_note(Value pair, uint32_t source, int64_t line);
static void source_datum_start(uint32_t source, int64_t line);

void backtrace_from_command(BacktraceAsked asked, bool interactive) {
  bool on = interactive;
  const char* env = getenv(s_backtrace_env);
  if (env && strcmp(env, "1") == 0) on = true;
  if (asked != BacktraceAsked::NEITHER) on = asked == BacktraceAsked::ON;
  backtrace_on = on;
  if (!on) return;
  fatal_after_message = write_backtrace;
  reader_source_hook = source_name;
  reader_list_hook = source_line_note;
  reader_datum_hook = source_datum_start;
}

// ---------------------------------------------------------------------------
// Source lines. A text's name is kept once, as a small number (0: a text
// whose lines are not noted, such as a prelude or a string being read).

static std::vector<std::string> source_names{""};  // number 0: no name

// Line and name of a pair: line << 20 | source.
static constexpr int SOURCE_BITS = 24;
static std::unordered_map<uint64_t, uint64_t> source_lines;

static uint32_t source_name(const char* name, size_t len) {
  if (!backtrace_on) return 0;
  for (uint32_t i = 1; i < source_names.size(); i++)
    if (source_names[i].size() == len && memcmp(source_names[i].data(), name, len) == 0) return i;
  if (source_names.size() == (size_t{1} << SOURCE_BITS)) return 0;
  source_names.emplace_back(name, len);
  return static_cast<uint32_t>(source_names.size() - 1);
}

static void source_line_note(Value pair, uint32_t source, int64_t line) {
  if (!is_pair(pair) || !source) return;
  source_lines[pair] = static_cast<uint64_t>(line) << SOURCE_BITS | source;
}

static uint32_t datum_source;
static int64_t datum_line;

static void source_datum_start(uint32_t source, int64_t line) {
  datum_source = source;
  datum_line = line;
}

// ---------------------------------------------------------------------------
// Calls.

namespace {
enum RecordKind : uint8_t { RECORD_CALL, RECORD_APPLIED, RECORD_FORM };
struct CallRecord {
  const void* activation;  // owner; null for a form
  Value proc;              // the procedure called (0 once it is gone)
  Value form;              // the call's form or the top-level datum (0 when none)
  uint32_t source : 24;    // a top-level form's place, noted when it was read
  RecordKind kind : 8;
  int32_t line;
};
static_assert(sizeof(CallRecord) == 32);
}  // namespace

static std::vector<CallRecord> records;

// Builtins that only read their arguments call no procedure: their own
// message names them, and they are left out of the chain wherever they are
// called from.
void backtrace_call(const void* activation, Value proc, Value form) {
  if (!is_procedure(proc)) return;
  if (is_builtin(proc) && (builtin_number(proc) >= BI_COUNT || bi_reads_args_only[builtin_number(proc)]))
    return;
  if (!records.empty() && records.back().activation == activation) {
    records.back() = {activation, proc, form, 0, RECORD_CALL, 0};
    return;
  }
  records.push_back({activation, proc, form, 0, RECORD_CALL, 0});
}

void backtrace_leave(const void* activation) {
  if (!records.empty() && records.back().activation == activation) records.pop_back();
}

Value backtrace_apply(Value closure, EnvNode* env) {
  char owner;  // this frame's own address
  size_t depth = records.size();
  records.push_back({&owner, closure, 0, 0, RECORD_APPLIED, 0});
  Value v = eval_body_as_form(closure, env);
  records.resize(depth);
  return v;
}

size_t backtrace_depth() { return records.size(); }

void backtrace_return_to(size_t depth) {
  if (records.size() > depth) records.resize(depth);
}

BacktraceForm::BacktraceForm(Value datum) : depth_(records.size()) {
  if (backtrace_on)
    records.push_back({nullptr, 0, datum, datum_source, RECORD_FORM, static_cast<int32_t>(datum_line)});
}

BacktraceForm::~BacktraceForm() {
  if (backtrace_on && records.size() > depth_) records.resize(depth_);
}

// ---------------------------------------------------------------------------
// Keeping the notes exact.

static bool heap_value(Value v) { return v && is_heap_tag(v); }

// True when the collector has marked the block of v (collector builds, while
// a sweep has not yet cleared the marks).
static bool marked(Value v) { return header_of(untag(v)) & 1; }

static void source_lines_sweep() {
  if (!backtrace_on) return;
  for (auto i = source_lines.begin(); i != source_lines.end();)
    i = marked(i->first) ? std::next(i) : source_lines.erase(i);
  for (CallRecord& r : records) {
    if (heap_value(r.proc) && !marked(r.proc)) r.proc = 0;
    if (heap_value(r.form) && !marked(r.form)) r.form = 0;
  }
}

static void backtrace_drop_range(const void* lo, const void* hi) {
  if (!backtrace_on) return;
  auto inside = [&](Value v) {
    const void* p = untag(v);
    return heap_value(v) && p >= lo && p < hi;
  };
  for (auto i = source_lines.begin(); i != source_lines.end();)
    i = inside(i->first) ? source_lines.erase(i) : std::next(i);
  for (CallRecord& r : records) {
    if (inside(r.proc)) r.proc = 0;
    if (inside(r.form)) r.form = 0;
  }
}

[[maybe_unused]] static const bool notes_forget =
    forget_list_add({source_lines_sweep, backtrace_drop_range});

// ---------------------------------------------------------------------------
// The lines written after an error's message.

// The text being formed, cut so that it always ends in a newline.
namespace {
class Lines {
 public:
  void begin_line() { line_start_ = text_.size(); }
  void put(const char* s, size_t n) {
    size_t room = BACKTRACE_LINE_MAX - 1 - (text_.size() - line_start_);
    text_.append(s, n < room ? n : room);
  }
  void put(const char* s) { put(s, strlen(s)); }
  // A name or a value, its control bytes escaped.
  void put_shown(const char* s, size_t n) {
    std::string shown(4 * n, '\0');
    shown.resize(fatal_escape(s, n, shown.data(), shown.size()));
    put(shown.data(), shown.size());
  }
  void put_int(int64_t n) {
    std::string digits = std::to_string(n);
    put(digits.data(), digits.size());
  }
  void end_line() { text_ += '\n'; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  size_t line_start_ = 0;
};
}  // namespace

static void put_place(Lines& out, uint32_t source, int64_t line) {
  const std::string& name = source_names[source];
  out.put_shown(name.data(), name.size());
  out.put(":");
  out.put_int(line);
}

// The place of a form the reader noted, as (source, line); false if none.
static bool form_place(Value form, uint32_t& source, int64_t& line) {
  if (!heap_value(form)) return false;
  auto i = source_lines.find(form);
  if (i == source_lines.end()) return false;
  source = static_cast<uint32_t>(i->second & ((uint64_t{1} << SOURCE_BITS) - 1));
  line = static_cast<int64_t>(i->second >> SOURCE_BITS);
  return true;
}

// The symbol a procedure was defined under: the oldest global binding of it
// (for a builtin, the one start-up made; in the full build, also the macro
// it is), else the name the call used (a local procedure, a named let); 0
// when it has none.
static Value procedure_name(const CallRecord& r) {
  if (!r.proc) return 0;
  Value name = 0;
  for (EnvNode* n = global_env; n; n = n->next)
    if (n->val == r.proc) name = n->sym;
  if (name) return name;
  if constexpr (BUILD_FULL) {
    for (EnvNode* n = macro_env_head; n; n = n->next)
      if (n->val == r.proc) return n->sym;
  }
  if (r.kind == RECORD_CALL && heap_value(r.form) && is_sym(car(r.form))) return car(r.form);
  return 0;
}

static void put_procedure(Lines& out, const CallRecord& r) {
  Value name = procedure_name(r);
  if (name)
    out.put_shown(sym_name(name), sym_len(name));
  else
    out.put("an anonymous procedure");
}

static void write_backtrace() {
  Lines out;
  if (heap_oom_hint) {
    out.begin_line();
    out.put(heap_oom_hint);
    out.end_line();
    heap_oom_hint = nullptr;
  }
  // The value a fixed message is about, which its text cannot show.
  if (fatal_about_label) {
    char shown[4 * FATAL_VALUE_MAX];
    size_t n = fatal_show_value(fatal_about_value, shown);
    out.begin_line();
    out.put("  ");
    out.put(fatal_about_label);
    out.put(": ");
    out.put(shown, n);
    out.end_line();
  }
  // The innermost top-level form, then every call, innermost first.
  for (size_t i = records.size(); i-- > 0;) {
    const CallRecord& r = records[i];
    if (r.kind != RECORD_FORM) continue;
    if (r.source) {
      out.begin_line();
      out.put("  while evaluating the form at ");
      put_place(out, r.source, r.line);
      out.end_line();
    }
    break;
  }
  int shown = 0, left_out = 0;
  for (size_t i = records.size(); i-- > 0;) {
    const CallRecord& r = records[i];
    if (r.kind == RECORD_FORM) continue;
    if (shown == BACKTRACE_FRAMES_MAX) {
      left_out++;
      continue;
    }
    shown++;
    out.begin_line();
    out.put("  in ");
    put_procedure(out, r);
    uint32_t source;
    int64_t line;
    if (r.kind == RECORD_CALL && form_place(r.form, source, line)) {
      out.put(", called at ");
      put_place(out, source, line);
    } else if (r.kind == RECORD_APPLIED) {
      for (size_t j = i; j-- > 0;) {
        if (records[j].kind == RECORD_FORM) break;
        if (is_builtin(records[j].proc)) {
          out.put(", called by ");
          put_procedure(out, records[j]);
        }
        break;
      }
    }
    out.end_line();
  }
  if (left_out) {
    out.begin_line();
    out.put("  ... and ");
    out.put_int(left_out);
    out.put(left_out == 1 ? " more call" : " more calls");
    out.end_line();
  }
  const std::string& text = out.text();
  if (!text.empty()) {
    ssize_t r = write(2, text.data(), text.size());
    (void)r;
  }
}
