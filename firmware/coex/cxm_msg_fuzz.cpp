// Control-plane messages of any identifier, length and content handed to the
// message intake of a booted firmware whose radios registered: each record of
// the input is one length byte and that many bytes. Afterwards the firmware must
// still run, every command buffer must be back in its pool, and the state's
// indices must lie in their tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cxm_test_support.h"
#include "wconn_util.h"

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
    b.rig->register_both();
    cxm_test::wlan().script = cxm_test::AckScript::NeverAck;
  }
  return b;
}

bool pools_full() {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (WCONN_Util_PoolFreeCount(p) != WCONN_Util_PoolSlots(p)) return false;
  return true;
}

bool state_in_range() {
  const auto& p = CxM_State.policy;
  return CxM_WlanSession.governing < CXM_SESSIONS && p.curBtc <= 17 && p.curWlan <= 17 &&
         (p.pendBtc <= 17 || p.pendBtc == CXM_SETTING_NONE) && CxM_State.profile.aclActiveCount <= CXM_ACL_ENTRIES &&
         CxM_State.profile.sniffCount <= CXM_ACL_ENTRIES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Booted& b = booted();
  b.rig->run([data, size] {
    for (size_t at = 0; at < size;) {
      uint32_t len = data[at++] % 41;
      if (len > size - at) len = static_cast<uint32_t>(size - at);
      void* buf = nullptr;
      WCONN_Util_CommandBufferMalloc(len ? len : 1, &buf);
      std::memcpy(buf, data + at, len);
      (void)CxM_CP_MsgHandler(static_cast<uint32_t*>(buf), len);
      at += len;
    }
  });
  if (b.chip->core().halted() || !pools_full() || !state_in_range()) abort();
  return 0;
}
