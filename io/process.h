#pragma once
// Child processes with piped standard input and output, the wall clock, and
// the process-wide set-up they rely on: the standard descriptors, SIGPIPE
// and the reaping of children.

#include <cstdint>

#include "core/value.h"

// Start-up, before anything else opens a descriptor: descriptors 0, 1 and 2,
// when closed, are opened on /dev/null, so that no file of the program can
// take their place; SIGPIPE is ignored, so that writing to a socket or pipe
// whose reader has gone fails with EPIPE instead of ending the process; and
// children that end are reaped at once by the kernel. The dispositions found
// here are what children get back before they run their program.
void process_start();

// A write to standard output failed because its reader has gone: the program
// ends as it would have without the set-up above, killed by SIGPIPE, or, when
// it was started with SIGPIPE ignored, with "Error: output: standard output
// is closed" and status 1.
[[noreturn]] void process_output_gone();

// Builtins: each takes its evaluated arguments as one list.
Value bi_spawn_process_stdio(Value args);  // spawn-process-stdio
Value bi_current_time_ms(Value args);      // current-time-ms
