// Random arguments for the console's HAL commands on a started firmware: the
// first byte picks the command among those whose arguments reach a parser or a
// table (the configuration update's records, the rate index, the timing-unit
// set, the loopback switch), the rest is the argument text of the typed line.
// After each input the firmware must still run, every command buffer must be
// free and the loopback register may differ only in bits 31 and 29.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "chip_io.h"
#include "cli.h"
#include "diag_test_support.h"
#include "wconn_util.h"
#include "wlan_fuzz_support.h"
#include "wlan_hal_unit_tests.h"
#include "wlan_test_support.h"

namespace {

constexpr const char* kCommands[] = {"updatecfg", "dumprateindex", "dumpmtuparams", "configloopback", "dumpcounters"};

struct State {
  wlan_fuzz::Booted b;
  std::unique_ptr<diag_test::Host> host;
};

State& state() {
  static State s;
  if (!s.b.chip) {
    wlan_fuzz::boot(s.b);
    wlan_fuzz::send(s.b, wlan_test::hal_msg(0, 16));
    s.host = std::make_unique<diag_test::Host>(*s.b.chip);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > CLI_LINE_MAX) return 0;
  State& s = state();
  std::string line = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  line += ' ';
  for (size_t i = 1; i < size; ++i) line += data[i] ? static_cast<char>(data[i]) : ' ';
  const uint32_t loopback = s.b.chip->memory().hw_value(HAL_UNIT_TEST_LOOPBACK_REG);
  // The component task runs the line; the chip then runs until idle.
  s.host->component([&] { cliExecute(line.c_str()); });
  wlan_fuzz::check_running(s.b);
  if (!wlan_test::pools_full()) abort();
  const uint32_t changed = loopback ^ s.b.chip->memory().hw_value(HAL_UNIT_TEST_LOOPBACK_REG);
  if (changed & ~(1u << 31 | 1u << 29)) abort();
  return 0;
}
