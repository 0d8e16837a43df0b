// Beacon and probe-response bodies from the air, of any length and content, through
// network-list offload's parser. It must stay inside the body (laid out in whole words
// as the receive buffers hold it), give 0 or 1, keep the SSID within 32 bytes and
// leave the body as it came.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "wlan_nlo.h"
#include "wlan_srm_parser.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
  auto* body = reinterpret_cast<uint8_t*>(words.data());
  if (size) std::memcpy(body, data, size);
  const std::vector<uint32_t> before = words;
  uint8_t ssid[33];
  uint8_t ssid_len = 0xFF;
  uint32_t auth[SRM_AUTH_COUNT], enc[SRM_CIPHER_COUNT];
  uint16_t cap = 0;
  const uint32_t rc = WLANSCAN_NLO_ParseManagementFrame(size ? body : nullptr, static_cast<uint32_t>(size), ssid,
                                                        &ssid_len, auth, enc, &cap);
  if (rc > 1) std::abort();
  if (rc == 1 && (ssid_len > 32 || ssid[ssid_len] != 0)) std::abort();
  if (words != before) std::abort();
  return 0;
}
