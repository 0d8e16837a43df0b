#include "prng.h"

#include "chip_io.h"
#include "dal_device.h"
#include "hw_wait.h"
#include "osal.h"
#include "dal_clock.h"

namespace {

constexpr uint32_t kPrngData = 0xf9bff000;
constexpr uint32_t kPrngStatus = 0xf9bff004;
constexpr uint32_t kPrngConfig = 0xf9bff100;
constexpr uint32_t kPrngEnable = 0xf9bff104;
constexpr uint32_t kClockBranch = 0xfc401584;
constexpr uint32_t kClockStatus = 0xfc400d04;
constexpr uint32_t kClockBranchEnable = 0x2000;
constexpr uint32_t kClockOff = 0x80000000u;
constexpr uint32_t kClockDevice = 0x02000145;
// The configuration words are written only when the one-time flag is set; this
// image leaves the flag clear.
constexpr uint32_t kPrngConfigWord = 0x0000010e;

struct PrngState {
  uint32_t generator_on = 0;
  bool configure_once = false;
  uint32_t clock_refs = 0;
  DalDeviceHandle* clock_dev = nullptr;
  ClockIdType clock_id = 0;
  bool lock_ready = false;
  oru_crit_sect_type lock{};
} g_prng;

void Barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

void Configure() {
  if (!g_prng.configure_once) return;
  out_dword(kPrngConfig, kPrngConfigWord);
  Barrier();
  out_dword(kPrngEnable, 2);
  Barrier();
}

// The top four bits of the branch register are cleared on every write.
void SetClockBranch(bool on) {
  uint32_t v = in_dword(kClockBranch) & 0x0FFFFFFFu;
  v = on ? (v | kClockBranchEnable) : (v & ~kClockBranchEnable);
  out_dword(kClockBranch, v);
  Barrier();
}

void ReadWords(uint8_t* buf, uint32_t len) {
  for (uint32_t off = 0; off < len; off += 4) {
    HW_WAIT_OR_FATAL("prng", "PRNG: no data ready in %d us", off, (in_dword(kPrngStatus) & 1u) != 0,
                     HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
    uint32_t word = 0;
    HW_WAIT_OR_FATAL("prng", "PRNG: only zero words in %d us", off, (word = in_dword(kPrngData)) != 0,
                     HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
    for (uint32_t i = 0; i < 4 && off + i < len; ++i) buf[off + i] = static_cast<uint8_t>(word >> (8 * i));
  }
}

bool ClockOnByDriver() {
  if (g_prng.clock_refs == 0) {
    if (DALSYS_InitMod(nullptr) != 0) return false;
    if (DAL_DeviceAttach(kClockDevice, &g_prng.clock_dev) != 0) return false;
    if (DalClock_GetClockId(g_prng.clock_dev, "gcc_prng_ahb_clk", &g_prng.clock_id) != 0) return false;
    if (DalClock_EnableClock(g_prng.clock_dev, g_prng.clock_id) != 0) return false;
  }
  g_prng.clock_refs++;
  return true;
}

void ClockOffByDriver() {
  if (g_prng.clock_refs > 0 && --g_prng.clock_refs == 0) {
    DalClock_DisableClock(g_prng.clock_dev, g_prng.clock_id);
  }
}

}  // namespace

void PrngEL_mutex_init(void) {
  if (g_prng.lock_ready) return;
  osal_init_crit_sect(&g_prng.lock);
  g_prng.lock_ready = true;
}

uint32_t PrngML_getdata(uint8_t* buf, uint32_t len) {
  if (buf == nullptr || len == 0) return PRNG_ERROR_INVALID_PARAM;
  PrngEL_mutex_init();
  osal_enter_crit_sect(&g_prng.lock);
  uint32_t result = PRNG_SUCCESS;
  const bool turned_on = g_prng.generator_on != 1;
  if (turned_on) {
    if (!ClockOnByDriver()) {
      osal_exit_crit_sect(&g_prng.lock);
      return PRNG_ERROR_CLOCK;
    }
    Configure();
    g_prng.generator_on = 1;
  }
  ReadWords(buf, len);
  if (turned_on) {
    ClockOffByDriver();
    g_prng.generator_on = 0;
  }
  osal_exit_crit_sect(&g_prng.lock);
  return result;
}

uint32_t PrngML_getdata_lite(uint8_t* buf, uint32_t len) {
  if (buf == nullptr || len == 0) return PRNG_ERROR_INVALID_PARAM;
  const bool turned_on = g_prng.generator_on != 1;
  if (turned_on) {
    SetClockBranch(true);
    HW_WAIT_OR_FATAL("prng", "PRNG: clock still off after %d us", 0, (in_dword(kClockStatus) & kClockOff) == 0,
                     HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
    Configure();
    g_prng.generator_on = 1;
  }
  ReadWords(buf, len);
  if (turned_on) {
    SetClockBranch(false);
    g_prng.generator_on = 0;
  }
  return PRNG_SUCCESS;
}

uint32_t rng_get_data(uint8_t* buf, uint32_t len) {
  if (!buf || len == 0) return PRNG_ERROR_INVALID_PARAM;
  return PrngML_getdata(buf, len);
}
