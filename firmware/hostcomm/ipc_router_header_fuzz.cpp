// Router packet headers from another processor: the first byte picks the codec
// (versions 1 and 3, the others refused), the rest is the packet. A decoded
// header never claims more bytes than the packet has, and re-encoding it gives
// a header the same codec reads back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipc_router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t version = data[0] & 3;
  std::vector<uint8_t> pkt(data + 1, data + size);  // exact size: a read past it is caught
  ipc_router_header_type h{};
  uint32_t n = ipc_router_header_decode(version, pkt.data(), static_cast<uint32_t>(pkt.size()), &h);
  if (n == 0) return 0;
  if (n > pkt.size() || !ipc_router_version_supported(version)) abort();
  uint8_t out[32];
  uint32_t m = ipc_router_header_encode(version, &h, out);
  if (m == 0) return 0;  // a v3 field that has no 16-bit form
  ipc_router_header_type back{};
  if (ipc_router_header_decode(version, out, m, &back) != m) abort();
  if (back.type != h.type || back.size != h.size || back.confirm_rx != h.confirm_rx ||
      back.dst_node != h.dst_node || back.dst_port != h.dst_port || back.src_node != h.src_node ||
      back.src_port != h.src_port)
    abort();
  return 0;
}
