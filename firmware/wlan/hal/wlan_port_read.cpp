// One packet off a port into a command buffer of its size. Empty packets carry
// nothing and are passed over, so they never hold up what follows them.
#include "wlan_port_read.h"

#include "wconn_util.h"

wlan_port_take_result wlan_port_take_packet(smdl_handle_type port, void** buf, uint32_t* len) {
  *buf = nullptr;
  *len = 0;
  uint32_t size = 0;
  for (;;) {
    int32_t next = smdl_rx_next(port, 0, &size);
    if (next < 0) return WLAN_PORT_READ_FAILED;
    if (next == 0) return WLAN_PORT_EMPTY;
    if (size != 0) break;
    if (smdl_rx_take(port, nullptr, 0, nullptr) < 0) return WLAN_PORT_READ_FAILED;
  }
  if (size > WCONN_UTIL_COMMAND_BUFF_MAX) {
    if (smdl_rx_take(port, nullptr, 0, nullptr) < 0) return WLAN_PORT_READ_FAILED;
    *len = size;
    return WLAN_PORT_DROPPED;
  }
  if (!WCONN_Util_IsBufferAvailable(size)) {
    *len = size;
    return WLAN_PORT_NO_BUFFER;
  }
  WCONN_Util_CommandBufferMalloc(size, buf);
  smdl_read_info info{};
  if (smdl_rx_take(port, *buf, size, &info) <= 0) {
    WCONN_Util_CommandBufferFree(*buf);
    *buf = nullptr;
    return WLAN_PORT_READ_FAILED;
  }
  *len = size;
  return WLAN_PORT_PACKET;
}
