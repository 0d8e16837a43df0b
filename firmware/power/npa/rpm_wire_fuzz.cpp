// Packets from the resource-power processor: the packet check and the
// acknowledgement parser on bytes of exactly the packet's size, so a read past
// the packet is caught; what they hand on must lie inside the packet.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rpm_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200) return 0;
  const uint32_t reported = data[0] & 1 ? static_cast<uint32_t>(size - 1) : data[0] >> 1;
  std::vector<uint8_t> packet(data + 1, data + size);
  uint32_t service = 0, length = 0;
  const uint8_t* payload = nullptr;
  if (rpm_wire_check(packet.data(), static_cast<uint32_t>(packet.size()), reported, &service, &payload, &length))
    return 0;
  if (payload < packet.data() || payload + length > packet.data() + packet.size()) abort();
  std::vector<uint8_t> body(payload, payload + length);
  const rpm_wire_ack a = rpm_wire_parse_ack(body.data(), static_cast<uint32_t>(body.size()));
  if (a.err && (a.err < body.data() || a.err + a.err_length > body.data() + body.size())) abort();
  return 0;
}
