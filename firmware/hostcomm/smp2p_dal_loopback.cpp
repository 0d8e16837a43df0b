// Point-to-point loop-back service: an entry "smp2p" towards and from every
// host that has a link; a value with bit 31 set is a command the service answers.
#include <cstring>

#include "err.h"
#include "smem_layout.h"
#include "smp2p_internal.h"
#include "spinlock.h"

namespace {

constexpr uint32_t kHosts[] = {0, 1, 2, 4};
constexpr uint32_t kNumHosts = sizeof kHosts / sizeof kHosts[0];
constexpr uint32_t kRequest = 0x80000000u;
constexpr uint32_t kDataMask = 0x00FFFFFFu;
constexpr uint32_t kSpinTries = 1000;
enum : uint32_t { kEcho = 1, kClear = 2, kDecrement = 3, kSpin = 4, kSpinStep = 5, kSpinDone = 7 };

struct loopback_state {
  DALSYSWorkLoopHandle wl;
  DALSYSEventHandle start;
  smp2p_context_type* tx[kNumHosts];
  smp2p_context_type* rx[kNumHosts];
  uint32_t spin_count;
};
loopback_state g_lb;

uint32_t command(uint32_t cmd, uint32_t data) { return (cmd & 0x7F) << 24 | (data & kDataMask); }

void spin_exercise(uint32_t i) {
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  uint32_t count = ++g_lb.spin_count;
  smp2p_write(g_lb.tx[i], kRequest | command(kSpinStep, count));
  uint32_t owner = spin_lock_owner(SMEM_SPINLOCK_SMEM_ALLOC);
  uint32_t v = 0;
  for (uint32_t n = 0; n < kSpinTries; n++) {
    if (smp2p_read(g_lb.rx[i], &v) == SMP2P_STATUS_SUCCESS && ((v >> 24) & 0x7F) == kSpinDone) break;
  }
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  uint32_t data = count & 0xFFFFF;
  if (owner != SMEM_SPINLOCK_OWNER_TAG) data |= (owner & 0xF) << 20;
  smp2p_write(g_lb.tx[i], command(kSpinDone, data));
}

void answer(uint32_t i, uint32_t value) {
  if (!(value & kRequest) || !g_lb.tx[i]) return;
  uint32_t cmd = (value >> 24) & 0x7F, data = value & kDataMask;
  switch (cmd) {
    case kEcho: smp2p_write(g_lb.tx[i], value & ~kRequest); break;
    case kClear: smp2p_write(g_lb.tx[i], 0); break;
    case kDecrement: smp2p_write(g_lb.tx[i], command(kDecrement, data - 1)); break;
    case kSpin: spin_exercise(i); break;
    default: break;
  }
}

uint32_t run(DALSYSEventHandle, void*) {
  smp2p_context_type* waits[kNumHosts];
  uint32_t owner_of[kNumHosts];
  uint32_t n = 0;
  for (uint32_t i = 0; i < kNumHosts; i++) {
    int32_t st = smp2p_create(&g_lb.tx[i], kHosts[i], "smp2p");
    if (st != SMP2P_STATUS_SUCCESS && st != SMP2P_STATUS_NOT_INIT) ERR_FATAL_FILE("smp2p_dal_loopback", "Assertion 0 failed", st, 0, 0);
    st = smp2p_register(&g_lb.rx[i], kHosts[i], "smp2p");
    if (st != SMP2P_STATUS_SUCCESS && st != SMP2P_STATUS_NOT_FOUND) ERR_FATAL_FILE("smp2p_dal_loopback", "Assertion 0 failed", st, 0, 0);
    waits[n] = g_lb.rx[i];
    owner_of[n++] = i;
  }
  for (;;) {
    uint32_t which = 0;
    if (smp2p_wait_multiple(waits, n, &which) != SMP2P_STATUS_SUCCESS || which >= n) continue;
    uint32_t i = owner_of[which], value = 0;
    if (smp2p_read(g_lb.rx[i], &value) != SMP2P_STATUS_SUCCESS) continue;
    answer(i, value);
  }
  return 0;
}

}  // namespace

void smp2p_loopback_start(void) {
  if (g_lb.wl) return;
  if (DALSYS_RegisterWorkLoopEx("smp2p_lb", 4096, DALSYS_WORKLOOP_DEFAULT_PRIORITY, 1, &g_lb.wl, nullptr) != 0) return;
  DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g_lb.start, nullptr);
  DALSYS_AddEventToWorkLoop(g_lb.wl, run, nullptr, g_lb.start, nullptr);
  DALSYS_EventCtrl(g_lb.start, DALSYS_EVENT_CTRL_TRIGGER);
}
