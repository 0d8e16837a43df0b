// The resource-power processor's packets, checked before anything uses them.
#include "rpm_wire.h"

#include <cstring>

#include "rpmclient.h"

// Checks a raw packet's sizes and picks the fields out of an acknowledgement; payload and err
// point into the caller's bytes, which must outlive them.
const char* rpm_wire_check(const uint8_t* buf, uint32_t got, uint32_t length, uint32_t* service,
                           const uint8_t** payload, uint32_t* payload_length) {
  if (length > RPM_RX_MAX || got > RPM_RX_MAX) return "packet over 64 bytes";
  if (got < 8 || got != length) return "malformed packet";
  uint32_t claimed;
  std::memcpy(service, buf, 4);
  std::memcpy(&claimed, buf + 4, 4);
  // got is at least 8 here, so the subtraction cannot wrap: a 20-byte packet may claim at most 12.
  if (claimed > got - 8) return "malformed packet";
  *payload = buf + 8;
  *payload_length = claimed;
  return nullptr;
}

rpm_wire_ack rpm_wire_parse_ack(const uint8_t* payload, uint32_t length) {
  rpm_wire_ack a = {false, 0, nullptr, 0, false};
  bytearray b = {1, length, length, const_cast<uint8_t*>(payload)};
  kvp k = {&b, 0};
  uint32_t key, len;
  const uint8_t* value;
  while (kvp_get(&k, &key, &len, &value)) {
    // An id of another length is skipped, leaving has_id false; of repeated entries the last one
    // wins.
    if (key == RPM_KEY_MSG && len == 4) {
      std::memcpy(&a.id, value, 4);
      a.has_id = true;
    } else if (key == RPM_KEY_ERR) {
      a.err = value;
      a.err_length = len;
    }
  }
  a.truncated = !kvp_eof(&k);
  return a;
}
