// The image's watchdog: enabled and kicked while the image is in charge, with a
// deferrable 150 ms wake-up that kicks it, and a bark that ends in the fatal path.
#include "chip_io.h"
#include "ubsp_err.h"
#include "ubsp_ulog.h"
#include "ubsp_runtime.h"

namespace {

constexpr uint32_t kBarkTime = 0x3000;
constexpr uint32_t kBiteTime = 0x31F3;
constexpr uint32_t kConfig = 0x1;  // the platform's configuration word
constexpr uint32_t kKick = 0x1;
constexpr uint32_t kEnable = 0x4;
constexpr uint32_t kHigh = 0x8;
constexpr uint32_t kField = 0x1FFFFF;  // 21 bits

ubsp_timer g_wakeup;
ubsp_dog_record g_record;

void wakeup(void*) {
  ubsp_trace_event(14);
  ubsp_ulog_printf(0, "uBSP:DogWakeupTimerCB");
  ubsp_dog_kick();
  ubsp_timer_set(&g_wakeup, UBSP_DOG_WAKEUP_US);
}

// Bits above 4 are cleared by each write.
void control(uint32_t set, uint32_t clear) {
  out_dword(UBSP_DOG_CTL, ((in_dword(UBSP_DOG_CTL) | set) & ~clear) & 0x7u);
}

}  // namespace

void ubsp_dog_init(void) {
  ubsp_timer_init_deferrable(&g_wakeup, wakeup, UBSP_TIMER_DOG, nullptr, 1);
  ubsp_timer_set(&g_wakeup, UBSP_DOG_WAKEUP_US);
  ubsp_fiq_register(1, ubsp_dog_bark, 0);
  ubsp_dog_enable();
}

void ubsp_dog_enable(void) {
  out_dword(UBSP_DOG_BARK, kBarkTime);
  out_dword(UBSP_DOG_CFG, kConfig);
  out_dword(UBSP_DOG_BITE, kBiteTime);
  control(kKick | kEnable, kHigh);
}

void ubsp_dog_kick(void) {
  control(kKick, 0);
  ubsp_ulog_printf(0, "uBSP:DogKick");
}

void ubsp_dog_disable(void) {
  control(0, kEnable);
  ubsp_ulog_printf(0, "uBSP:DogDisable");
}

void ubsp_dog_bark(uint32_t) {
  g_record.count = in_dword(UBSP_DOG_COUNT) & kField;
  g_record.bark = in_dword(UBSP_DOG_BARK) & kField;
  g_record.bite = in_dword(UBSP_DOG_BITE) & kField;
  UBSP_ErrFatal(137, "ubsp_dog", "uBSP: Dog Bark Detected!", g_record.count, g_record.bark, g_record.bite);
}

const ubsp_dog_record& ubsp_dog_state(void) { return g_record; }
