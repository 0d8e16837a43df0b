// The debug-message entries every firmware component calls. They pass the
// message to the writers the diag service registered, so that the kernel, which
// sends messages too, does not depend on the service that stands above it.
#include "msg_route.h"

namespace {

const msg_route_type* g_route = nullptr;

uint32_t VarArgs(uint32_t nargs, va_list ap, uint32_t* a) {
  if (nargs > 255) nargs = 255;
  for (uint32_t i = 0; i < nargs; ++i) a[i] = va_arg(ap, uint32_t);
  return nargs;
}

void Send(const msg_const_record* desc, uint32_t nargs, const uint32_t* args,
          const uint64_t* ts = nullptr, bool trace = true) {
  const msg_route_type* route = g_route;
  if (route && route->send) route->send(desc, nargs, args, ts, trace);
}

}  // namespace

void msg_route_register(const msg_route_type* route) { g_route = route; }

void msg_send_plain(const msg_const_record* desc) { Send(desc, 0, nullptr); }

void msg_send_ts(const msg_const_record* desc, uint32_t ts_low, uint32_t ts_high) {
  const uint64_t ts = uint64_t{ts_high} << 32 | ts_low;
  Send(desc, 0, nullptr, &ts);
}

void msg_send_args_1(const msg_const_record* desc, uint32_t a1) { Send(desc, 1, &a1); }

void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2) {
  const uint32_t a[2] = {a1, a2};
  Send(desc, 2, a);
}

// Three arguments reach the trace on their own entry, without the packet.
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  const uint32_t a[3] = {a1, a2, a3};
  Send(desc, 3, a, nullptr, false);
  msg_trace_args_3(desc, a1, a2, a3);
}

void msg_send_var(const msg_const_record* desc, uint32_t nargs, ...) {
  uint32_t a[255];
  va_list ap;
  va_start(ap, nargs);
  nargs = VarArgs(nargs, ap, a);
  va_end(ap);
  Send(desc, nargs, a);
}

void msg_send_sprintf(const msg_const_record* desc, ...) {
  const msg_route_type* route = g_route;
  if (!route || !route->send_formatted) return;
  va_list ap;
  va_start(ap, desc);
  route->send_formatted(desc, ap);
  va_end(ap);
}

void msg_trace_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  const msg_route_type* route = g_route;
  const uint32_t a[3] = {a1, a2, a3};
  if (desc && route && route->trace) route->trace(desc, 3, a);
}
