// The SoftAP's probe-request body parser on outside input, on a started link
// manager (the parser logs what it refuses): the body is given in an exact-size
// copy, so a read past its end is caught; an accepted body holds an SSID of at most
// 32 bytes, NUL-terminated, and a WPS flag of 0 or 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slm_ap.h"
#include "wlan_fuzz_support.h"

namespace {
wlan_fuzz::Scene& scene() {
  static wlan_fuzz::Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
  }
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  wlan_fuzz::Scene& s = scene();
  std::vector<uint8_t> body(data, data + size);
  uint8_t ssid[33] = {}, len = 0xff, wps = 0xff;
  uint32_t r = 0;
  s.host->component([&] { r = ApProbe_ParseProbeReq(body.data(), static_cast<uint16_t>(size), ssid, &len, &wps); });
  if (r != 0 && r != 24) abort();
  if (r == 0 && (len > 32 || wps > 1 || ssid[len] != 0)) abort();
  return 0;
}
