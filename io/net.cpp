// TCP sockets over IPv4. (not yet written: every handler gives void)
#include "io/net.h"

Value bi_tcp_listen(Value) { return VAL_VOID; }
Value bi_tcp_accept(Value) { return VAL_VOID; }
Value bi_tcp_connect(Value) { return VAL_VOID; }
Value bi_tcp_recv(Value) { return VAL_VOID; }
Value bi_tcp_send(Value) { return VAL_VOID; }
Value bi_tcp_sendfile(Value) { return VAL_VOID; }
