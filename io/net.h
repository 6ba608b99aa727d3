#pragma once
// TCP sockets over IPv4, and waiting for input on several ports at once.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_tcp_listen(Value args);      // tcp-listen
Value bi_tcp_accept(Value args);      // tcp-accept
Value bi_tcp_connect(Value args);     // tcp-connect
Value bi_tcp_recv(Value args);        // tcp-recv
Value bi_tcp_send(Value args);        // tcp-send
Value bi_tcp_send_now(Value args);    // tcp-send-now
Value bi_tcp_sendfile(Value args);    // tcp-sendfile
Value bi_wait_for_input(Value args);  // wait-for-input
