// The read-back of the external chip's registers over GPIO lines 36..40: line 39
// selects the chip, line 40 is the clock, lines 36..38 carry three bits a cycle,
// out for the command word and in for the 16-bit value.
#include "hal_debug.h"

#include <initializer_list>

#include "hal_gpio_if.h"
#include "wlan_log.h"

namespace {
// Bit-bangs a serial read for each external register: a command goes out over three data lines,
// the lines turn round, and the value comes back on them. Lines wraps the pin calls and remembers
// any configuration failure, read_one does one transfer, and halDebug_ReadExtRegs sets up and
// releases the pins around the loop.
constexpr const char* kLogSource = "halDebug";
constexpr uint32_t kData2 = 36, kData1 = 37, kData0 = 38, kSelect = 39, kClock = 40;

struct Lines {
  DalDeviceHandle* h;
  bool ok = true;
  void config(uint32_t line, bool output, uint32_t function) {
    // The call stands before "&& ok", so a line is still configured after an earlier one failed,
    // and ok never returns to true.
    ok = DalTlmm_ConfigGpio(h, halGpioConfig(line, output, function), DAL_GPIO_ACTIVE) == DAL_SUCCESS && ok;
  }
  void set(uint32_t line, uint32_t high) { (void)DalTlmm_GpioOut(h, halGpioConfig(line, true, 0), high ? 1 : 0); }
  uint32_t get(uint32_t line) {
    uint32_t v = 0;
    (void)DalTlmm_ReadGpio(h, halGpioConfig(line, false, 0), &v);
    return v ? 1 : 0;
  }
  void data_lines(bool output) {
    for (uint32_t line : {kData2, kData1, kData0}) config(line, output, 0);
  }
};

uint16_t read_one(Lines& g, uint32_t reg) {
  g.set(kSelect, 0);
  g.set(kClock, 0);
  g.set(kSelect, 1);
  g.data_lines(true);
  for (uint32_t line : {kData2, kData1, kData0}) g.set(line, 0);
  // The register number sits above three low bits holding 3: register 5 gives 43, sent as groups
  // 3, 5, 0, 0, 0, lowest first.
  uint32_t command = (reg * 8 + 3) & 0x3fff;
  for (uint32_t cycle = 0; cycle < 5; ++cycle) {
    g.set(kClock, 0);
    uint32_t bits = command >> (3 * cycle);
    g.set(kData0, bits & 1);
    g.set(kData1, bits >> 1 & 1);
    g.set(kData2, bits >> 2 & 1);
    g.set(kClock, 1);
  }
  g.set(kClock, 0);
  // The data lines become inputs before the chip drives them.
  g.data_lines(false);
  for (uint32_t idle = 0; idle < 2; ++idle) {
    g.set(kClock, 1);
    g.set(kClock, 0);
  }
  uint32_t value = 0;
  for (uint32_t cycle = 0; cycle < 6; ++cycle) {
    g.set(kClock, 1);
    g.set(kClock, 0);
    value |= g.get(kData0) << (3 * cycle);
    // Five cycles of three bits and one last bit make 16.
    if (cycle < 5) {
      value |= g.get(kData1) << (3 * cycle + 1);
      value |= g.get(kData2) << (3 * cycle + 2);
    }
  }
  g.set(kSelect, 0);
  return static_cast<uint16_t>(value);
}
}  // namespace

uint32_t halDebug_ReadExtRegs(void) {
  if (!gHalDebug.gpio) return 1;
  Lines g{gHalDebug.gpio};
  for (uint32_t line = kData2; line <= kClock; ++line) g.config(line, true, 0);
  uint32_t result = 0;
  if (!g.ok) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "Configuration of TLMM GPIOs as IO pins failed");
    result = 1;
  } else {
    for (uint32_t reg = 0; reg < HAL_DBG_EXT_REGS; ++reg) gHalDebug.extRegs[reg] = read_one(g, reg);
  }
  // Runs after a failed setup too, so the lines go back to function 1 either way.
  for (uint32_t line = kData2; line <= kClock; ++line) g.config(line, false, 1);
  return result;
}
