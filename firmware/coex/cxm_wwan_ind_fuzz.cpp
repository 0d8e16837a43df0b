// WWAN state indications of any content, sent by the modem's coexistence service
// to the registered client of a booted firmware: each input is one indication
// body. The client decodes it, condenses it and posts what it finds to the
// control plane; afterwards the firmware must still run.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cxm_wwan_test_support.h"

namespace {
struct Booted {
  std::unique_ptr<sim::Chip> chip;
  std::unique_ptr<cxm_wwan_test::WwanRig> rig;
};
Booted& booted() {
  static Booted b;
  if (!b.chip) {
    b.chip = std::make_unique<sim::Chip>();
    b.rig = std::make_unique<cxm_wwan_test::WwanRig>(*b.chip);
    if (b.rig->coex.clients() != 1) abort();  // the client must have registered
  }
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Booted& b = booted();
  b.rig->coex.indicate_raw(std::vector<uint8_t>(data, data + size));
  b.rig->settle();
  if (b.chip->core().halted()) abort();
  return 0;
}
