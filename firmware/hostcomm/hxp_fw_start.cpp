// Start-up entry "hxp_fw" of the message protocol: the supported-messages
// registry, the router-level echo server, the transports of both frameworks and
// the generic handlers of messages 30 and 31.
#include "hxp_fw.h"

#include "hxp_cci.h"
#include "hxp_csi.h"
#include "ipc_router.h"

namespace {
bool g_started;
}

void hxp_fw_init(void) {
  if (g_started) return;
  g_started = true;
  hxp_csi_registry_init();
  ipc_router_echo_start();
  hxp_csi_add_transport(&hxp_csi_ipc_router_ops, nullptr);
  hxp_client_add_transport(&hxp_client_ipc_router_ops, nullptr);
  hxp_csi_add_generic_handler(HXP_CSI_SUPPORTED_MSGS, hxp_csi_supported_msgs_handler);
  hxp_csi_add_generic_handler(HXP_CSI_SUPPORTED_FIELDS, hxp_csi_supported_fields_handler);
}
