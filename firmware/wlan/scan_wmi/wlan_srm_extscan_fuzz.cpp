// The extended scan's checks of outside input: a host start request of any length and
// content through the start checks, and a beacon body of any content heard on any
// channel through the beacon parser. Both must stay inside their input; an accepted
// start request names at most 16 buckets and a non-zero base period, an accepted
// beacon an SSID of at most 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "fuzz_input.h"
#include "wlan_srm_extscan.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  if (size < 2) return 0;
  const uint8_t mode = data[0], channel = data[1];
  data += 2;
  size -= 2;
  // The input alone, so that a read past it is seen.
  std::vector<uint8_t> in(data, data + size);
  if (mode & 1) {
    ExtScanSsid ssid{};
    if (WLANSRM_ExtScan_ParseBeacon(in.data(), static_cast<uint32_t>(in.size()), channel, &ssid) && ssid.length > 32)
      std::abort();
    return 0;
  }
  ScanRequestParams p{};
  p.max_active_dwell = 40;
  p.max_passive_dwell = 110;
  const uint32_t r = WLANSRM_ExtScan_CheckStartReq(in.data(), static_cast<uint32_t>(in.size()), p);
  if (r == EXTSCAN_STATUS_OK) {
    const uint32_t base = in[13] | in[14] << 8 | in[15] << 16 | static_cast<uint32_t>(in[16]) << 24;
    if (in.size() != EXTSCAN_START_REQ_LEN || in[31] > EXTSCAN_MAX_BUCKETS || base == 0) std::abort();
  } else if (r != EXTSCAN_STATUS_FAIL) {
    std::abort();
  }
  return 0;
}
