// Encoded NV images of any content downloaded on "WLAN_CTRL" of a booted firmware:
// the input (behind the magic) is cut into fragments of at most 4080 bytes (at most
// 12). After each download the firmware must still run, every command buffer must be
// free again and the decoder must have answered.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "peer_nv_download.h"
#include "wconn_util.h"

namespace {

struct Booted {
  std::unique_ptr<sim::Chip> chip;
  sim::SmemPeer* apps = nullptr;
  int wlan = -1;
};

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    b.chip = std::make_unique<sim::Chip>();
    b.apps = &diag_test::boot(*b.chip);
    b.wlan = b.apps->open_port("WLAN_CTRL", 6, 8192);
    b.apps->open_port("SELVARN_CTRL", 6, 8192);
    b.chip->run_until_idle();
  }
  return b;
}

bool pools_full() {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (WCONN_Util_PoolFreeCount(p) != WCONN_Util_PoolSlots(p)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 12 * 4080 - 4) return 0;
  Booted& b = booted();
  std::vector<uint8_t> image = {0xbe, 0xba, 0xfe, 0xca};
  image.insert(image.end(), data, data + size);
  auto msgs = sim::nv_download_messages(image, sim::nv_fragment_sizes(static_cast<uint32_t>(image.size()), 4080),
                                        sim::NvRoute::kHalMessage);
  size_t answers = 0;
  for (const auto& m : msgs) {
    b.apps->write_packet(b.wlan, m.data(), static_cast<uint32_t>(m.size()));
    b.chip->run_until_idle();
    answers += b.apps->read_packets(b.wlan).size();
    b.chip->run_until_idle();
  }
  if (b.chip->core().halted() || answers != msgs.size() || !pools_full()) abort();
  return 0;
}
