// Ports, files and loading. (not yet written: every handler gives void)
#include "io/port.h"

Value bi_load(Value) { return VAL_VOID; }
Value bi_open_output_file(Value) { return VAL_VOID; }
Value bi_close_port(Value) { return VAL_VOID; }
Value bi_portp(Value) { return VAL_VOID; }
Value bi_write_file(Value) { return VAL_VOID; }
Value bi_file_to_string(Value) { return VAL_VOID; }
Value bi_read_from_string(Value) { return VAL_VOID; }
Value bi_flush_port(Value) { return VAL_VOID; }
Value bi_read_line(Value) { return VAL_VOID; }
Value bi_delete_file(Value) { return VAL_VOID; }
