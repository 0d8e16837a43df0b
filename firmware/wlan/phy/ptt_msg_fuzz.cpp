// Random production-test messages on "WLAN_CTRL" of a started firmware: the first byte
// picks the message id among the dispatcher's (or, from 0xf0 up, takes the id from the
// next two bytes), the rest is the body. Every request must be answered by exactly one
// 2,797-byte type-71 message whose area is the request's id with a status, the firmware
// must still run and every command buffer must be free.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ptt.h"
#include "wconn_util.h"
#include "wlan_fuzz_support.h"
#include "wlan_test_support.h"

namespace {

constexpr uint16_t kIds[] = {
    0x3000, 0x3019, 0x301f, 0x3020, 0x3021, 0x3022, 0x3023, 0x3040, 0x3041, 0x3044, 0x3045, 0x304f, 0x3050,
    0x3071, 0x3072, 0x3073, 0x3074, 0x3075, 0x3076, 0x3077, 0x3081, 0x3082, 0x3089, 0x30a0, 0x30a1, 0x30a2,
    0x30a3, 0x30a4, 0x30a5, 0x30a7, 0x30a9, 0x30aa, 0x30ab, 0x30d0, 0x30d1, 0x30d3, 0x30d4, 0x30e0, 0x30e2,
    0x30e3, 0x30e4, 0x30f0, 0x3101, 0x3102, 0x3104, 0x3105, 0x3110, 0x3111, 0x3116, 0x3117, 0x31ad, 0x31ae,
    0x3202, 0x3203, 0x3204, 0x3205, 0x3220, 0x3222, 0x32a0, 0x32a1, 0x32a2, 0x32ac, 0x32b1, 0x32b2, 0x32b3,
    0x32b4, 0x32b5, 0x32b6, 0x32b7, 0x32b8, 0x32b9, 0x32ba, 0x32bb, 0x32bc, 0x32bd, 0x32be, 0x32bf, 0x32c0,
    0x32c1, 0x32c2, 0x32c3, 0x32c4, 0x32c5, 0x32c6, 0x32c7, 0x32c8, 0x32c9, 0x32ca, 0x32cb, 0x32cc, 0x32cd};

wlan_fuzz::Booted& booted() {
  static wlan_fuzz::Booted b;
  if (!b.chip) {
    wlan_fuzz::boot(b);
    wlan_fuzz::send(b, wlan_test::hal_msg(0, 16));
  }
  return b;
}

bool buffers_free() {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (WCONN_Util_PoolFreeCount(p) != WCONN_Util_PoolSlots(p)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  wlan_fuzz::Booted& b = booted();
  uint16_t id;
  size_t at;
  if (data[0] < 0xf0) {
    id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    at = 1;
  } else {
    id = static_cast<uint16_t>(data[1] | data[2] << 8);
    at = 3;
  }
  std::vector<uint8_t> m = wlan_test::hal_msg(70, 8 + PTT_MSG_BYTES);
  m[8] = static_cast<uint8_t>(id);
  m[9] = static_cast<uint8_t>(id >> 8);
  const size_t n = size - at < PTT_BODY_BYTES ? size - at : PTT_BODY_BYTES;
  std::memcpy(m.data() + 16, data + at, n);
  // The dump's command 26 arms the host's deliberate crash (a data abort after its
  // delay): the firmware rightly stops, so it is left out as in the dump's own target.
  // The command word is read as the message carries it (a body shorter than four
  // bytes is padded with zeros).
  const uint8_t* cmd = m.data() + 16;
  if (id == 0x32a1 && (cmd[0] | cmd[1] << 8 | cmd[2] << 16 | uint32_t(cmd[3]) << 24) == 26) return 0;
  b.apps->write_packet(b.wlan, m.data(), static_cast<uint32_t>(m.size()));
  b.chip->run_until_idle();
  wlan_fuzz::check_running(b);
  auto answers = b.apps->read_packets(b.wlan);
  b.chip->run_until_idle();
  // The dump command's HAL answer (type 122) comes before the production-test answer,
  // and so may the answer to a HAL request the dump injects (27 starts speculative
  // PS-Polls: message 195, answered with 196 ahead of the 122).
  auto type = [](const std::vector<uint8_t>& a) { return a.size() >= 2 ? a[0] | a[1] << 8 : -1; };
  if (id == 0x32a1) {
    size_t dumps = 0;
    for (size_t i = 0; i + 1 < answers.size(); ++i) dumps += type(answers[i]) == 122;
    if (dumps != 1) {
      fprintf(stderr, "dump: %zu HAL dump answers\n", dumps);
      abort();
    }
    answers.erase(answers.begin(), answers.end() - 1);
  }
  if (answers.size() != 1 || answers[0].size() != 2797 || type(answers[0]) != 71 ||
      (answers[0][12] | answers[0][13] << 8) != id) {
    fprintf(stderr, "id 0x%x: %zu answers, the first of type %d\n", id, answers.size(),
            answers.empty() ? -1 : type(answers[0]));
    abort();
  }
  if (!buffers_free()) {
    fprintf(stderr, "id 0x%x left command buffers taken\n", id);
    abort();
  }
  return 0;
}
