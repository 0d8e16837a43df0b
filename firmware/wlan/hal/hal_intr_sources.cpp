// Per-source registration, enable, disable and clear of the WLAN core's 166
// interrupt sources, and the two dispatch loops.
#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "oru.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

// Registration stores a callback and a class for a source; enable, disable and clear use that
// class to pick the main register, and sources from 32 up also have a bit in a group register
// behind a summary bit. The dispatcher goes the other way, from main status through group status
// to the source number and its record. A callback has to clear its own source, since the loop runs
// until the main status reads zero.
constexpr const char* kLogSource = "halIntr";

struct Record {
  void* context;
  tHalIntrCback callback;
  uint8_t registered;
};
Record g_records[HAL_INTR_SOURCES];
uint32_t g_routing[2][6];
uint32_t g_enabled[2][6];
uint32_t g_last_source;

struct ErrorRecord {
  uint32_t regs[HAL_ERROR_REG_COUNT];
};
ErrorRecord* g_error_ring;
uint32_t g_error_count;
uint64_t g_error_last;

bool is_group_bit(uint32_t s) { return s == 3 || s == 12 || s == 13 || s == 25; }

// Null means a source below 32, which has its bit in the main registers; the table covers 32 to
// 165 without a gap.
const tHalIntrGroup* group_of(uint32_t s) {
  for (const tHalIntrGroup& g : kHalIntrGroups)
    if (s >= g.first && s <= g.last) return &g;
  return nullptr;
}

// Looks at row 1 alone, so a source that was not registered counts as class 0, like one registered
// for the FIQ.
uint32_t class_of(uint32_t s) { return g_routing[1][s / 32] >> (s % 32) & 1; }

void set_bit(uint32_t* words, uint32_t s, bool on) {
  if (on)
    words[s / 32] |= 1u << (s % 32);
  else
    words[s / 32] &= ~(1u << (s % 32));
}

// Groups 47-78 and 141-156 share their main bits: both must be empty.
bool group_empty(const tHalIntrGroup& g) {
  if (WLAN_Util_RegRead(g.enable) != 0) return false;
  // Emptying 47-78 while a source in 141-156 is enabled must keep bits 12 and 30 on. The address
  // comparison needs g to be an element of the table, as group_of returns.
  for (const tHalIntrGroup& other : kHalIntrGroups)
    if (&other != &g && other.mainBits == g.mainBits && WLAN_Util_RegRead(other.enable) != 0) return false;
  return true;
}

// The argument must not be zero, for which __builtin_clz is undefined; the dispatcher tests both
// status words first. 0x2002 gives 13.
uint32_t highest(uint32_t v) { return 31u - static_cast<uint32_t>(__builtin_clz(v)); }

// The sources whose enables, disables and dispatches the histories keep: the BMU
// error, the TPE's transmit completion and the unknown-transmitter frames.
constexpr uint32_t kLoggedSources[] = {90, 97, 118};

// The bit is set at registration and outlives deregistration; halIntrResetCallbacks clears it.
bool is_logged(uint32_t s) { return gHalIntrHistory.logged[s / 32] >> (s % 32) & 1; }

uint32_t callback_word(tHalIntrCback cb) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(cb)));
}

void record_dispatch(uint32_t intrClass, tHalIntrCback cb, uint8_t phase) {
  const uint32_t saved = oru_int_fiq_lock();
  tHalIntrHistory& h = gHalIntrHistory;
  h.dispatch[intrClass][h.dispatchIndex[intrClass]] = {halSysTimerGetTicks(), callback_word(cb), phase};
  h.dispatchIndex[intrClass] = (h.dispatchIndex[intrClass] + 1) % HAL_INTR_DISPATCH_RING;
  oru_int_fiq_restore(saved);
}

// Called before the register is changed, so an entry's time precedes the hardware switch.
void record_enable(uint32_t source, uint32_t callerA, uint32_t callerB, uint8_t enable) {
  if (!is_logged(source)) return;
  const uint32_t saved = oru_int_fiq_lock();
  tHalIntrHistory& h = gHalIntrHistory;
  tHalIntrEnableRec& r = h.enables[h.enableIndex];
  r.time = halSysTimerGetTicks();
  r.callerA = callerA;
  r.callerB = callerB;
  r.source = static_cast<uint16_t>(source);
  r.enable = enable;
  h.enableIndex = (h.enableIndex + 1) % HAL_INTR_ENABLE_RING;
  oru_int_fiq_restore(saved);
}

bool g_deferred;
uint32_t g_shadow[2];

// The main enable register of a class, or its shadow in deferred-write mode.
void main_enable_bits(uint32_t c, uint32_t source, bool on) {
  const uint32_t bit = 1u << source;
  if (!g_deferred) {
    if (on)
      WLAN_Util_RegSetBits(HAL_INTR_MAIN_ENABLE[c], bit);
    else
      WLAN_Util_RegClearBits(HAL_INTR_MAIN_ENABLE[c], bit);
    return;
  }
  if (on) {
    g_shadow[c] |= bit;
    WLAN_LOG(WLAN_MODULE_HAL, 2, "SET INTR ADDR %d VAL %x", HAL_INTR_MAIN_ENABLE[c], g_shadow[c]);
  } else {
    g_shadow[c] &= ~bit;
    WLAN_LOG(WLAN_MODULE_HAL, 2, "CLR INTR ADDR %x VAL %x SRC %x", HAL_INTR_MAIN_ENABLE[c], g_shadow[c], source);
  }
}

}  // namespace

tHalIntrHistory gHalIntrHistory;

void halIntrSetDeferredWrite(uint8_t on) {
  // A repeated on keeps the bits collected so far. Turning the mode off does not write the shadow
  // to the register; halIntrDeferredShadow still returns it.
  if (on && !g_deferred)
    for (uint32_t c = 0; c < 2; ++c) g_shadow[c] = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[c]);
  g_deferred = on != 0;
}

uint32_t halIntrDeferredShadow(uint32_t intrClass) { return g_shadow[intrClass ? 1 : 0]; }

// Clears software state alone: the enable registers and the history rings keep their contents, so
// halIntrInit masks the hardware first.
void halIntrResetCallbacks(void) {
  std::memset(g_records, 0, sizeof g_records);
  std::memset(g_routing, 0, sizeof g_routing);
  std::memset(g_enabled, 0, sizeof g_enabled);
  std::memset(gHalIntrHistory.logged, 0, sizeof gHalIntrHistory.logged);
}

// Refusals come in a fixed order, before any state changes: 6 null callback, 9 out of range, 5
// summary bit, 10 already registered.
uint32_t halRegisterIntrCback(void* context, uint32_t source, uint32_t intrClass, uint32_t enable,
                              tHalIntrCback callback) {
  tHalMacContext* pMac = halGetMacContext();
  if (!callback) {
    halLog(pMac, 2, "halRegisterIntrCback: Interrupt Handler NULL!!");
    return 6;
  }
  if (source >= HAL_INTR_SOURCES) {
    halLog(pMac, 2, "halRegisterIntrCback: Invalid Intr_src(%d)", source);
    return 9;
  }
  if (is_group_bit(source)) return 5;
  if (g_records[source].registered) {
    halLog(pMac, 2, "halRegisterIntrCback: Intr_src(%d) Already registered with BAL", source);
    return 10;
  }
  g_records[source] = {context, callback, 1};
  // Record and routing must be in place before the calls below: halIntrClear and halIntrEnable
  // pick their register by class, and the source may fire as soon as it is enabled.
  set_bit(g_routing[intrClass ? 1 : 0], source, true);
  for (uint32_t logged : kLoggedSources)
    if (logged == source) {
      set_bit(gHalIntrHistory.logged, source, true);
      halLog(pMac, 2, "TVK:: FIQ IRQ Logging Enabled for intr_src %d", source);
    }
  halIntrClear(source);
  if (enable) halIntrEnable(source, 0, 0);
  return 0;
}

uint32_t halDeRegisterIntrCback(void*, uint32_t source, uint32_t intrClass) {
  if (source >= HAL_INTR_SOURCES) {
    halLog(halGetMacContext(), 2, "WLANBAL_DeRegisterIntrCback: Invalid Intr_src(%d)", source);
    return 6;
  }
  if (is_group_bit(source)) return 5;
  // Must run while the routing bit still stands; otherwise a class 1 source would have its main
  // bit cleared in the class 0 register. intrClass must match the one given at registration.
  halIntrDisable(source, 0, 0);
  g_records[source] = Record{};
  set_bit(g_routing[intrClass ? 1 : 0], source, false);
  return 0;
}

uint32_t halIntrEnable(uint32_t source, uint32_t callerA, uint32_t callerB) {
  tHalMacContext* pMac = halGetMacContext();
  if (source >= HAL_INTR_SOURCES) {
    halLog(pMac, 2, "halIntrEnable: Invalid Intr_src(%d)", source);
    return 6;
  }
  if (is_group_bit(source)) {
    halLog(pMac, 2, "halIntrEnable: Cannot Enable Group Interrupt(%d)", source);
    return 6;
  }
  uint32_t c = class_of(source);
  set_bit(g_enabled[c], source, true);
  record_enable(source, callerA, callerB, 1);
  const tHalIntrGroup* g = group_of(source);
  if (!g) {
    main_enable_bits(c, source, true);
    return 0;
  }
  // Source 97 is bit 18 of group 79-102, summarised by main bit 13. These writes reach the
  // registers even in deferred mode.
  WLAN_Util_RegSetBits(g->enable, 1u << (source - g->first));
  WLAN_Util_RegSetBits(HAL_INTR_MAIN_ENABLE[c], g->mainBits);
  return 0;
}

uint32_t halIntrDisable(uint32_t source, uint32_t callerA, uint32_t callerB) {
  tHalMacContext* pMac = halGetMacContext();
  if (source >= HAL_INTR_SOURCES) {
    halLog(pMac, 2, "halIntrDisable: Invalid Intr_src(%d)", source);
    return 6;
  }
  if (is_group_bit(source)) {
    halLog(pMac, 2, "halIntrDisable: Cannot Disable Group Interrupt(%d)", source);
    return 6;
  }
  uint32_t c = class_of(source);
  set_bit(g_enabled[c], source, false);
  record_enable(source, callerA, callerB, 0);
  const tHalIntrGroup* g = group_of(source);
  if (!g) {
    main_enable_bits(c, source, false);
    return 0;
  }
  WLAN_Util_RegClearBits(g->enable, 1u << (source - g->first));
  // group_empty reads the enable register back, so the source's own bit has to go first. With 80
  // and 81 on, disabling 80 leaves bit 13 set and disabling 81 clears it.
  if (group_empty(*g)) WLAN_Util_RegClearBits(HAL_INTR_MAIN_ENABLE[c], g->mainBits);
  return 0;
}

uint32_t halIntrClear(uint32_t source) {
  tHalMacContext* pMac = halGetMacContext();
  if (source >= HAL_INTR_SOURCES) {
    halLog(pMac, 2, "halIntrClear: Invalid Intr_src(%d)", source);
    return 6;
  }
  if (is_group_bit(source)) {
    halLog(pMac, 2, "halIntrClear: Cannot Clear Group Interrupt(%d)", source);
    return 6;
  }
  uint32_t c = class_of(source);
  const tHalIntrGroup* g = group_of(source);
  if (!g) {
    WLAN_Util_RegWrite(HAL_INTR_MAIN_CLEAR[c], 1u << source);
    return 0;
  }
  // The group goes first; the other order would acknowledge the summary while its source still
  // pends.
  WLAN_Util_RegWrite(g->clear, 1u << (source - g->first));
  WLAN_Util_RegWrite(HAL_INTR_MAIN_CLEAR[c], g->mainBits);
  return 0;
}

uint32_t halIntrDispatch(uint32_t intrClass) {
  const tHalMacContext* pMac = halGetMacContext();
  volatile uint8_t& in_intr = intrClass ? gWlanLogInIrq : gWlanLogInFiq;
  in_intr = 1;
  for (;;) {
    uint32_t main = WLAN_Util_RegRead(HAL_INTR_MAIN_STATUS[intrClass]);
    if (main == 0) break;
    // The highest bit wins and the status is read afresh each round: with 13 and 20 pending, 20
    // runs first.
    uint32_t bit = highest(main);
    uint32_t source = bit;
    const tHalIntrGroup* group = nullptr;
    for (const tHalIntrGroup& g : kHalIntrGroups) {
      if (!(g.mainBits & (1u << bit))) continue;
      // Bits 12 and 30 each belong to two groups; the first with a pending source is taken. Status
      // 0x40002 behind bit 13 gives 79 + 18 = 97.
      uint32_t st = WLAN_Util_RegRead(g.status);
      if (st) {
        group = &g;
        source = g.first + highest(st);
        break;
      }
    }
    if (!group && (bit == 3 || bit == 12 || bit == 30 || bit == 13 || bit == 15 || bit == 25 || bit == 26)) {
      // A summary bit with an empty group: acknowledge it, dispatch nothing.
      WLAN_Util_RegWrite(HAL_INTR_MAIN_CLEAR[intrClass], 1u << bit);
      continue;
    }
    g_last_source = source;
    const Record& r = g_records[source];
    if (!r.callback) {
      // Without this clear the source would stay pending and the loop would not end.
      halIntrClear(source);
      WLAN_LOG(WLAN_MODULE_HAL, 2, "Unhandled interrupt source %d status 0x%x", source, main);
      continue;
    }
    // Kept for a logged source while its class's debug flag is on.
    const bool keep = is_logged(source) &&
                      (pMac->halDbgFlags & (intrClass ? HAL_DBG_INTR_LOG_CLASS1 : HAL_DBG_INTR_LOG_CLASS0)) != 0;
    // The choice is made once per call, so a callback that changes the debug flags still leaves a
    // matched pair.
    if (keep) record_dispatch(intrClass, r.callback, 0);
    r.callback(r.context, source);
    if (keep) record_dispatch(intrClass, r.callback, 1);
  }
  in_intr = 0;
  return 0;
}

void halIntrErrorCapture(void) {
  if (!g_error_ring) {
    static ErrorRecord ring[256];
    g_error_ring = ring;
  }
  // The slot is the running count modulo 256, so the 257th event overwrites the first. The count
  // rises after the record is filled.
  ErrorRecord& e = g_error_ring[g_error_count % 256];
  for (uint32_t i = 0; i < HAL_ERROR_REG_COUNT; ++i) e.regs[i] = WLAN_Util_RegRead(HAL_ERROR_REGS + 4 * i);
  WLAN_LOG(WLAN_MODULE_HAL, 1, "WLAN error capture %x %x %x %x %x", e.regs[0], e.regs[1], e.regs[2], e.regs[3],
           e.regs[4]);
  WLAN_LOG(WLAN_MODULE_HAL, 1, "WLAN error capture %x %x %x %x", e.regs[5], e.regs[6], e.regs[7], e.regs[8]);
  ++g_error_count;
  g_error_last = halSysTimerGetTicks();
}

uint32_t halIntrErrorCount(void) { return g_error_count; }
