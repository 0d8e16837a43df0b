// Start-up of the message protocol over the IPC router.
#pragma once

// Start-up entry "hxp_fw" (group 0): the registry and the echo server.
void hxp_fw_init(void);
