// The OBSS scan's parsers of outside input: a start indication of any length and
// content into a BSS entry (an accepted one holds at most 80 channels of 2.4 GHz and
// 450 IE bytes), and a received frame body of any content and subtype through the
// trigger-event rules (the trigger-A table never holds more than 50 pairs).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "fuzz_input.h"
#include "wlan_srm_obss_scan.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
ObssScanCtx g_ctx;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  if (size < 2) return 0;
  const uint8_t mode = data[0], channel = data[1];
  std::vector<uint8_t> in(data + 2, data + size);
  if (mode & 1) {
    static const uint8_t kSubtypes[4] = {4, 5, 8, 13};
    if ((mode >> 1 & 7) == 0) g_ctx = ObssScanCtx{};
    WLANSRM_OBSS_SCAN_RecordTriggerEvents(&g_ctx, in.data(), static_cast<uint32_t>(in.size()), kSubtypes[mode >> 4 & 3],
                                          channel);
    if (g_ctx.teaCount > OBSS_TEA_ENTRIES) std::abort();
    return 0;
  }
  ObssBssEntry e{};
  if (WLANSRM_OBSS_SCAN_ParseStartInd(in.data(), static_cast<uint32_t>(in.size()), &e)) {
    if (e.channelCount > OBSS_MAX_CHANNELS || e.ieLen > OBSS_MAX_IE) std::abort();
    for (uint32_t i = 0; i < e.channelCount; ++i)
      if (e.channels[i] < 2412 || e.channels[i] > 2484) std::abort();
  }
  return 0;
}
