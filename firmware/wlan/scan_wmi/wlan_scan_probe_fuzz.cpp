// The probe-request elements from outside: the host's HT and VHT capability elements
// (with or without their header, any length) and a request's extra IEs, then the
// template assembled for a channel of any flags into exactly the 450-byte buffer.
// The assembled frame must hold the header and whole elements only, inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "fuzz_input.h"
#include "wlan_scan.h"

namespace {
// The logger the setters write to reads the chip's timer: one booted chip serves all inputs.
std::unique_ptr<sim::Chip> g_chip;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  fuzzing::Input in{data, size};
  static ScanModule* m = [] {
    auto* s = static_cast<ScanModule*>(std::calloc(1, sizeof(ScanModule)));
    s->pProbeReqOrderedIeInfo = WLANSCAN_ProbeIeTable();
    return s;
  }();
  for (uint32_t k = in.byte() % 4; k > 0; --k) {
    static const uint8_t ids[] = {45, 191, 0, 1, 50, 221, 7};
    const uint8_t id = ids[in.byte() % sizeof ids];
    const uint32_t has_header = in.byte() & 1;
    const uint32_t len = in.byte();
    std::vector<uint8_t> ie(len);
    for (uint8_t& b : ie) b = in.byte();
    WLANSCAN_SetProbeReqIe(m->pProbeReqOrderedIeInfo, id, len ? ie.data() : nullptr, len, has_header, in.byte() & 1);
  }
  const uint32_t extra_len = static_cast<uint16_t>(in.half()) % 300u;
  std::vector<uint8_t> extra(extra_len);
  for (uint8_t& b : extra) b = in.byte();
  const uint8_t bssid[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, self[6] = {2, 0, 0, 0, 0, 1};
  const uint8_t flags = in.byte();
  WLANSCAN_PrepareProbeTemplate(m, bssid, self, extra_len ? extra.data() : nullptr, extra_len, flags & 1, flags & 2);
  m->channels[0].flags = static_cast<uint32_t>(in.half()) << 4;
  m->chan_map[0] = 0;
  m->chan_count = 1;
  m->cur_chan = in.byte() & 1 ? 0 : 0xff;
  // Exactly the template buffer, so that a write past it is an overflow.
  auto* dst = static_cast<uint8_t*>(std::malloc(SCAN_PROBE_TEMPLATE_MAX));
  uint32_t len = 0;
  if (WLANSCAN_AssembleProbeTemplate(m, dst, &len, SCAN_PROBE_TEMPLATE_MAX) == 0) {
    if (len < 24 || len > SCAN_PROBE_TEMPLATE_MAX) abort();
    // The table's own elements are whole; the request's extra IEs go out as given.
    uint32_t at = 24;
    const uint32_t carried = extra_len <= SCAN_MAX_IE_LEN ? extra_len : 0;  // longer ones are refused
    if (carried > len - 24) abort();
    const uint32_t own = len - carried;
    while (at < own) {
      if (at + 2 > own || at + 2 + dst[at + 1] > own) abort();
      at += 2 + dst[at + 1];
    }
    if (at != own) abort();
  }
  std::free(dst);
  return 0;
}
