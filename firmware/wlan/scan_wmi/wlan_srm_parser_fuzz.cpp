// Beacon and probe-response bodies from the air, of any length and content, through
// the manager's parser at any channel, with and without the restore flag. The parser
// must stay inside the body and its output lists, give 0 or 24, keep the SSID within
// 32 bytes and, with the flag, leave the body as it came.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "fuzz_input.h"
#include "wlan_srm_parser.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  if (size < 2) return 0;
  const uint32_t channel = data[0];
  const uint32_t restore = data[1] & 1;
  data += 2;
  size -= 2;
  // The receive buffers cover the body rounded up to whole words.
  std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
  auto* body = reinterpret_cast<uint8_t*>(words.data());
  if (size) std::memcpy(body, data, size);
  const std::vector<uint32_t> before = words;
  uint8_t ssid[33];
  uint8_t ssid_len = 0xFF;
  uint32_t auth[SRM_AUTH_COUNT], cipher[SRM_CIPHER_COUNT];
  uint16_t cap = 0;
  uint32_t rc = WLANSRM_SM_ParseManagementFrame(size ? body : nullptr, static_cast<uint32_t>(size), ssid, &ssid_len,
                                                auth, cipher, &cap, channel, restore);
  if (rc != SRM_PARSE_OK && rc != SRM_PARSE_REJECTED) std::abort();
  if (rc == SRM_PARSE_OK && (ssid_len > 32 || ssid[ssid_len] != 0)) std::abort();
  if (restore && words != before) std::abort();
  for (uint32_t a : auth)
    if (rc == SRM_PARSE_OK && (a < 1 || a > 11)) std::abort();
  for (uint32_t c : cipher)
    if (rc == SRM_PARSE_OK && (c < 1 || c > 5)) std::abort();
  return 0;
}
