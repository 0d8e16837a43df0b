// Modem link packets of any length and content handed to the header decoder of
// a booted firmware: each record of the input is a two-byte length and that many
// bytes (the first byte's low bits choose a valid kind, the second a link id, so
// most records reach a body decoder). Afterwards the firmware must still run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cxm_lte_link.h"
#include "cxm_test_support.h"

namespace {
struct Booted {
  std::unique_ptr<sim::Chip> chip;
  std::unique_ptr<cxm_test::Rig> rig;
};
Booted& booted() {
  static Booted b;
  if (!b.chip) {
    b.chip = std::make_unique<sim::Chip>();
    b.rig = std::make_unique<cxm_test::Rig>(*b.chip);
  }
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Booted& b = booted();
  b.rig->run([data, size] {
    for (size_t at = 0; at + 2 <= size;) {
      uint32_t len = (data[at] | data[at + 1] << 8) % 1025;
      at += 2;
      if (len > size - at) len = static_cast<uint32_t>(size - at);
      std::vector<uint8_t> p(data + at, data + at + len);
      if (p.size() >= HXP_HEADER_LEN) {
        p[0] %= 4;
        p[3] = static_cast<uint8_t>(32 + p[3] % 8);
        p[4] = 0;
      }
      lte_ml1_cxm_hxp_decode_header(p.data(), len);
      at += len;
    }
  });
  if (b.chip->core().halted()) abort();
  return 0;
}
