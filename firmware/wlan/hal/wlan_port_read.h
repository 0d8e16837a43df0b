// Taking one host packet off a WLAN port into a command buffer, for the readers
// of "WLAN_CTRL" and "SELVARN_CTRL".
#pragma once

#include <cstdint>

#include "smd.h"

enum wlan_port_take_result {
  WLAN_PORT_EMPTY,        // nothing (whole) waits
  WLAN_PORT_PACKET,       // *buf holds the packet's *len bytes; the caller owns it
  WLAN_PORT_NO_BUFFER,    // fewer than two buffers of *len bytes are free: left in the port
  WLAN_PORT_DROPPED,      // above 4096 bytes: taken off and dropped (*len its length)
  WLAN_PORT_READ_FAILED,  // the port refused the read
};

wlan_port_take_result wlan_port_take_packet(smdl_handle_type port, void** buf, uint32_t* len);
