// The kernel's road to the RAM log service above it.
#include "ulog_route.h"

namespace {
ulog_route_vprintf g_writer;
}

void ulog_route_register(ulog_route_vprintf writer) { g_writer = writer; }

int32_t ulog_route_printf(void* log, uint32_t nargs, const char* format, ...) {
  const ulog_route_vprintf writer = g_writer;
  if (!writer) return -1;
  va_list ap;
  va_start(ap, format);
  const int32_t r = writer(log, nargs, format, ap);
  va_end(ap);
  return r;
}
