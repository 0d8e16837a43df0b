// The batch scan's checks of outside input: a beacon body of any content through the
// record parser (the SSID must stay within its 33 bytes and inside the body), and the
// start request's counts through the fit rule (the results message must fit 4096
// bytes for any scans-to-keep and best-network count).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "fuzz_input.h"
#include "wlan_srm_batchscan.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  if (size >= 8) {
    const uint32_t scans = ld32(data), best = ld32(data + 4);
    const uint32_t m = WLANSRM_BatchScan_FitScans(scans, best, BATCHSCAN_BUDGET);
    if (m > scans || (m && 34 + uint64_t{m} * (9 + 45ull * best) > BATCHSCAN_BUDGET)) std::abort();
  }
  std::vector<uint8_t> body(data, data + size);
  uint8_t record[BATCHSCAN_RECORD_LEN + 1] = {};
  record[BATCHSCAN_RECORD_LEN] = 0xA5;
  if (WLANSRM_BatchScan_ParseBody(body.data(), static_cast<uint32_t>(body.size()), record) && record[6 + 32] != 0)
    std::abort();
  if (record[BATCHSCAN_RECORD_LEN] != 0xA5) std::abort();
  return 0;
}
