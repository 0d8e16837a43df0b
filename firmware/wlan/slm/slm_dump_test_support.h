// Test support of the tests that reach the link manager, power save and the scan
// layer through the HAL's dump command (message 120 on "WLAN_CTRL", five words from
// byte 8: the command and its four arguments).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "hal_dump.h"
#include "wlan_test_support.h"

namespace dump_test {

inline std::vector<uint8_t> dump_msg(uint32_t id, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_DUMP_COMMAND_REQ, HAL_DUMP_REQ_LEN);
  const uint32_t words[5] = {id, a1, a2, a3, a4};
  std::memcpy(m.data() + 8, words, sizeof words);
  return m;
}
// One dump command from the host; its answer is read and dropped.
inline void dump(wlan_test::Rig& rig, uint32_t id, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
  rig.send(dump_msg(id, a1, a2, a3, a4));
  rig.apps.read_packets(rig.wlan);
}

}  // namespace dump_test
