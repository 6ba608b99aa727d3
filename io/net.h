#pragma once
// TCP sockets over IPv4.

#include <cstdint>

#include "core/value.h"

Value bi_tcp_listen(Value args);
Value bi_tcp_accept(Value args);
Value bi_tcp_connect(Value args);
Value bi_tcp_recv(Value args);
Value bi_tcp_send(Value args);
Value bi_tcp_sendfile(Value args);
