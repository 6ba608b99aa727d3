#pragma once
// Ports, files and loading.

#include <cstdint>

#include "core/value.h"

Value bi_load(Value args);
Value bi_open_output_file(Value args);
Value bi_close_port(Value args);
Value bi_portp(Value args);
Value bi_write_file(Value args);
Value bi_file_to_string(Value args);
Value bi_read_from_string(Value args);
Value bi_flush_port(Value args);
Value bi_read_line(Value args);
Value bi_delete_file(Value args);
