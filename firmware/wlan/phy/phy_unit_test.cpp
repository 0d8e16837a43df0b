// The PHY's console commands: "phyRead"/"rfread" read a register and log it,
// "phyWrite"/"rfwrite" write one, "phyStart" runs the radio part of a PHY start with
// the power-on calibration (argument 1) or with the cached results (0);
// "phySetChannel" and "phyRunUnitTest" do nothing. Addresses come from the console:
// only whole words inside the chip's register windows are touched.
#include "phy_unit_test.h"

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "wlan_hal_unit_tests.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "phy_unit_test";
#define PHY_UT_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, (level), __VA_ARGS__)

bool count_is(uint32_t argc, uint32_t n) { return cliArgCountIs(argc, n, n); }
bool register_ok(uint32_t address) { return cliRegisterOk(address); }

void read_reg(uint32_t argc, const uint32_t* argn, const char* what) {
  if (!count_is(argc, 2) || !register_ok(argn[1])) return;
  PHY_UT_LOG(1, "%s Address = 0x%x Value = 0x%x", what, argn[1], phyRegRead(argn[1]));
}

void write_reg(uint32_t argc, const uint32_t* argn, const char* what) {
  if (!count_is(argc, 3) || !register_ok(argn[1])) return;
  phyRegWrite(argn[1], argn[2]);
  PHY_UT_LOG(1, "%s Address = 0x%x Value = 0x%x", what, argn[1], argn[2]);
}

}  // namespace

void cliPhyTestRead(uint32_t argc, char**, const uint32_t* argn) { read_reg(argc, argn, "PHY"); }
void cliPhyTestWrite(uint32_t argc, char**, const uint32_t* argn) { write_reg(argc, argn, "PHY"); }
void cliPhyTestRfRead(uint32_t argc, char**, const uint32_t* argn) { read_reg(argc, argn, "RF"); }
void cliPhyTestRfWrite(uint32_t argc, char**, const uint32_t* argn) { write_reg(argc, argn, "RF"); }

void cliPhyTestStart(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 2)) return;
  halPhyState.powerOnCal = argn[1] ? 1 : 0;
  PHY_UT_LOG(1, "PHY start %s calibration", argn[1] ? "with" : "without");
  halProcessPyxaPhyStart(halGetMacContext());
}

void cliPhyTestSetChannel(uint32_t, char**, const uint32_t*) {}
void cliPhyTestRunUnitTest(uint32_t, char**, const uint32_t*) {}
