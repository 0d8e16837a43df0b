// The ping service of the message protocol (task "HXP_PING_SVC").
#pragma once

#include <cstdint>

#include "hxp_os.h"

// Registers the service for the task of `os`: the service handle, 0 when the test
// interface is absent or registration fails.
uint32_t hxp_ping_svc_register(hxp_os_params* os);
// Requests the service received.
uint32_t hxp_ping_svc_requests(void);
// Start-up entry "hxp_fw_service" (group 1): starts the task.
void hxp_fw_service_init(void);
