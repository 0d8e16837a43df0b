// The started scene of the link manager's fuzz targets: the image booted, the HAL
// started, the test host for firmware-side set-up, stations 1-3 valid and the
// target's own set-up run once on the firmware side.
#pragma once

#include <cstdlib>

#include "hal_core.h"
#include "slm_test_support.h"
#include "wlan_fuzz_support.h"

template <typename Setup>
wlan_fuzz::Scene& slm_fuzz_scene(Setup setup) {
  static wlan_fuzz::Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
    s.host->component([&] {
      if (!wlan_test::valid_stations(halGetMacContext(), {1, 2, 3})) abort();
      setup();
    });
  }
  return s;
}
