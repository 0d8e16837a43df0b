// The router-level echo server {0x100, 0x100}: every message comes back to its
// sender, and a copy goes to the server {0x101, 0x101} when one is known.
#include "ipc_router.h"

namespace {

constexpr ipc_router_service_type kEcho = {0x100, 0x100};
constexpr ipc_router_service_type kCopyTo = {0x101, 0x101};

struct echo_state {
  uint32_t started;
  ipc_router_client_type* client;
  ipc_router_packet_type* pending;  // a reply the router was too busy to take
};
echo_state g_echo;

// Sends a copy of the pending reply; it is kept when the router is busy.
void send_pending(const ipc_router_address_type& to) {
  ipc_router_packet_type* reply = ipc_router_packet_copy(g_echo.pending);
  if (!reply) return;
  if (ipc_router_send(g_echo.client, &to, reply) != IPC_ROUTER_STATUS_BUSY) ipc_router_packet_free(&g_echo.pending);
}

void echo_rx(ipc_router_client_type* client, void*, ipc_router_packet_type* pkt, const ipc_router_address_type* src,
             uint32_t, uint32_t confirm_rx) {
  if (confirm_rx) ipc_router_resume(client, src);
  ipc_router_packet_free(&g_echo.pending);
  g_echo.pending = pkt;
  ipc_router_address_type copy_to{};
  if (ipc_router_find_server(kCopyTo.type, kCopyTo.instance, nullptr, nullptr, &copy_to) == 0) {
    ipc_router_packet_type* copy = ipc_router_packet_copy(pkt);
    if (copy) ipc_router_send(client, &copy_to, copy);
  }
  send_pending(*src);
}

void echo_event(ipc_router_client_type*, void*, uint32_t event, const ipc_router_event_info_type* info) {
  if (event == IPC_ROUTER_EVENT_RESUME_TX && g_echo.pending) send_pending(info->client);
}

}  // namespace

bool ipc_router_echo_start(void) {
  if (g_echo.started) return true;
  if (ipc_router_client_register(&g_echo.client, 0, echo_rx, nullptr, echo_event, nullptr, nullptr) != 0)
    return false;
  g_echo.started = 1;
  ipc_router_register_server(g_echo.client, &kEcho);
  return true;
}
