// The checks on packets from the resource-power processor: one packet is
// {service, length, payload}, at most 64 bytes; an acknowledgement's payload is
// key-value entries with "msg#" (4 bytes) and an optional "err" text.
#pragma once

#include <cstdint>

constexpr uint32_t RPM_RX_MAX = 64;

// Null when the packet is sound (service and payload set), else the reason.
// `length` is the packet's length as the port reported it, `got` the bytes read.
const char* rpm_wire_check(const uint8_t* buf, uint32_t got, uint32_t length, uint32_t* service,
                           const uint8_t** payload, uint32_t* payload_length);

struct rpm_wire_ack {
  bool has_id;
  uint32_t id;
  const uint8_t* err;  // inside the payload; null without "err"
  uint32_t err_length;
  bool truncated;      // the entries do not end with the payload
};
rpm_wire_ack rpm_wire_parse_ack(const uint8_t* payload, uint32_t length);
