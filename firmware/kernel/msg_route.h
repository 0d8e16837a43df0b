// Where the debug-message entries of msg_const.h deliver: the diag service
// registers its writers when it starts. Until then (and in a kernel without the
// diag service) every message is dropped, as the diag service itself drops
// messages before its start.
#pragma once

#include <stdarg.h>

#include <cstdint>

#include "msg_const.h"

struct msg_route_type {
  // A message with word arguments; ts null takes the current time. trace: the
  // message also goes to the message RAM trace.
  void (*send)(const msg_const_record* desc, uint32_t nargs, const uint32_t* args,
               const uint64_t* ts, bool trace);
  // A message formatted on the target with the descriptor's format.
  void (*send_formatted)(const msg_const_record* desc, va_list ap);
  // Only the message RAM trace.
  void (*trace)(const msg_const_record* desc, uint32_t nargs, const uint32_t* args);
};

// Installs the writers (null: messages are dropped again).
void msg_route_register(const msg_route_type* route);
