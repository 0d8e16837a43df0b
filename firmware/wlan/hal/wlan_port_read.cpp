// One packet off a port into a command buffer of its size. A peek of 0 is read
// into a scratch buffer: it may be an empty packet (taken off, so it does not
// hold up the rest) or a packet the peek did not size yet, which is kept.
#include "wlan_port_read.h"

#include <cstring>

#include "wconn_util.h"

wlan_port_take_result wlan_port_take_packet(smdl_handle_type port, void** buf, uint32_t* len) {
  *buf = nullptr;
  *len = 0;
  for (;;) {
    int32_t n = smdl_rx_peek(port);
    if (n < 0) return WLAN_PORT_EMPTY;
    if (n > 0) {
      uint32_t size = static_cast<uint32_t>(n);
      if (size <= WCONN_UTIL_COMMAND_BUFF_MAX) {
        if (!WCONN_Util_IsBufferAvailable(size)) {
          *len = size;
          return WLAN_PORT_NO_BUFFER;
        }
        WCONN_Util_CommandBufferMalloc(size, buf);
        if (smdl_read(port, size, *buf, 0) < 0) {
          WCONN_Util_CommandBufferFree(*buf);
          *buf = nullptr;
          return WLAN_PORT_READ_FAILED;
        }
        *len = size;
        return WLAN_PORT_PACKET;
      }
    }
    // Any size may come: keep two of the largest buffers in reserve for it.
    if (!WCONN_Util_IsBufferAvailable(WCONN_UTIL_COMMAND_BUFF_MAX)) {
      *len = WCONN_UTIL_COMMAND_BUFF_MAX;
      return WLAN_PORT_NO_BUFFER;
    }
    uint8_t scratch[WCONN_UTIL_COMMAND_BUFF_MAX];  // each reader on its own stack
    smdl_read_info info = {};
    if (smdl_read_ex(port, sizeof scratch, scratch, 0, &info) < 0 && !info.taken) return WLAN_PORT_READ_FAILED;
    if (!info.taken) return WLAN_PORT_EMPTY;
    if (info.length == 0) continue;
    if (info.length > WCONN_UTIL_COMMAND_BUFF_MAX) {
      *len = info.length;
      return WLAN_PORT_DROPPED;
    }
    WCONN_Util_CommandBufferMalloc(info.length, buf);
    std::memcpy(*buf, scratch, info.length);
    *len = info.length;
    return WLAN_PORT_PACKET;
  }
}
