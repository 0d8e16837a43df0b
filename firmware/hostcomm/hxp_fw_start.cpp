// Start-up entry "hxp_fw" of the message protocol: the supported-messages
// registry and the router-level echo server.
#include "hxp_fw.h"

#include "ipc_router.h"
#include "pending_stubs.h"

namespace {
bool g_started;
}

void hxp_fw_init(void) {
  if (g_started) return;
  g_started = true;
  hxp_csi_registry_init();
  ipc_router_echo_start();
}
