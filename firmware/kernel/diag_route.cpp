// The kernel's road to the diag service above it.
#include "diag_route.h"

namespace {

struct Pending {
  uint8_t ssid;
  uint16_t lo, hi;
  diag_route_handler handler;
};
constexpr uint32_t kMaxPending = 8;
Pending g_pending[kMaxPending];
uint32_t g_pending_count;
const diag_route_type* g_route;

}  // namespace

void diag_route_register(const diag_route_type* route) {
  g_route = route;
  if (!route) return;
  for (uint32_t i = 0; i < g_pending_count; ++i)
    route->add_commands(g_pending[i].ssid, g_pending[i].lo, g_pending[i].hi, g_pending[i].handler);
  g_pending_count = 0;
}

void diag_route_add_commands(uint8_t ssid, uint16_t lo, uint16_t hi, diag_route_handler handler) {
  if (g_route) {
    g_route->add_commands(ssid, lo, hi, handler);
    return;
  }
  for (uint32_t i = 0; i < g_pending_count; ++i)
    if (g_pending[i].ssid == ssid && g_pending[i].lo == lo && g_pending[i].handler == handler) return;
  if (g_pending_count < kMaxPending) g_pending[g_pending_count++] = {ssid, lo, hi, handler};
}

void* diag_route_subsys_alloc(uint8_t ssid, uint16_t code, uint32_t length) {
  return g_route ? g_route->subsys_alloc(ssid, code, length) : nullptr;
}
void diag_route_commit(void* response) {
  if (g_route && response) g_route->commit(response);
}
void* diag_route_err_rsp(uint8_t code, const void* request, uint32_t length) {
  return g_route ? g_route->err_rsp(code, request, length) : nullptr;
}
void* diag_route_log_alloc(uint16_t code, uint32_t length) {
  return g_route ? g_route->log_alloc(code, length) : nullptr;
}
void diag_route_log_commit(void* record) {
  if (g_route) g_route->log_commit(record);
}
