#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "hw_wait.h"
#include "tmc.h"

using namespace kernel_test;

namespace {

std::vector<std::string> g_calls;
uint16_t g_status_in_setup;

int setup_ok() {
  g_status_in_setup = tmc_chip_GetModuleStatus(RADIO_MODULE_PM);
  g_calls.push_back("setup0");
  return 0x12;
}
int init_ok() { return g_calls.push_back("init0"), 0x100; }
int start_ok() { return g_calls.push_back("start0"), 0; }
int start_cxm() { return g_calls.push_back("start1"), 0; }
int enter_pm() { return g_calls.push_back("enter0"), 0; }
int exit_pm() { return g_calls.push_back("exit0"), 0; }
int late_setup() { return g_calls.push_back("setup-late"), 0; }

int get_pm(radio_module_if* r) {
  if (!r) return TMC_GETTER_NULL_RECORD;
  *r = {setup_ok, init_ok, start_ok, nullptr, nullptr, nullptr, enter_pm, exit_pm};
  return 0;
}
int get_cxm(radio_module_if* r) {  // only a start entry; the others count as 0
  r->start = start_cxm;
  return 0;
}
int get_failing(radio_module_if*) { return 7; }
int get_late(radio_module_if* r) {  // never asked: the getter before it failed
  r->setup = late_setup;
  return 0;
}
const radio_module_getter kGetters[RADIO_MODULE_COUNT] = {get_pm, get_cxm, get_failing, get_late,
                                                          get_late};

}  // namespace

FW_TEST(Tmc, ModulesRunInSlotOrderAndAFailingGetterLeavesTheLaterRecordsEmpty) {
  tmc_install_module_getters(kGetters);
  boot_kernel(chip, [] {
    EXPECT_EQ(tmc_radio_GetModuleInterfaces(), 7);
    EXPECT_EQ(radio_modules_filled, 2u);
    tmc_start_modules();
    tmc_radio_PowerCollapseEnter();
    tmc_radio_PowerCollapseExit();
  });
  chip.run_until_idle();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"setup0", "init0", "start0", "start1", "enter0",
                                               "exit0"}));
  EXPECT_EQ(g_status_in_setup, TMC_MODULE_STATUS_SETUP);
  EXPECT_EQ(tmc_chip_GetModuleStatus(RADIO_MODULE_PM), 0x112);  // set-up result | init result
  EXPECT_EQ(tmc_chip_GetModuleStatus(RADIO_MODULE_CXM), 0);
  EXPECT_EQ(tmc_chip_GetModuleStatus(RADIO_MODULE_COUNT), 0);
  EXPECT_EQ(tmc_radio_GetModuleRecord(RADIO_MODULE_WLAN)->setup, nullptr);
  EXPECT_EQ(tmc_radio_GetModuleRecord(RADIO_MODULE_COUNT), nullptr);
  EXPECT_EQ(get_pm(nullptr), TMC_GETTER_NULL_RECORD);
}

// Without getters nothing is filled and the answer is 0 (no getter failed); the
// records of an earlier run are cleared.
FW_TEST(Tmc, NoGettersFillNothingAndAnswerZero) {
  tmc_install_module_getters(kGetters);
  boot_kernel(chip, [] {
    EXPECT_EQ(tmc_radio_GetModuleInterfaces(), 7);
    EXPECT_EQ(tmc_radio_GetModuleRecord(RADIO_MODULE_PM)->start, start_ok);
    tmc_install_module_getters(nullptr);
    EXPECT_EQ(tmc_radio_GetModuleInterfaces(), 0);
    EXPECT_EQ(radio_modules_filled, 0u);
    EXPECT_EQ(tmc_radio_GetModuleRecord(RADIO_MODULE_PM)->start, nullptr);
  });
  chip.run_until_idle();
}

// The chip information the start reads from the class and variant registers and
// over the serial register bus.
FW_TEST(Tmc, ChipInformationDecodesClassVariantAndId) {
  static const struct {
    uint32_t class_nibble, variant_bits;
    uint16_t id;
    uint8_t chip_class, variant;
  } kRows[] = {{1, 0, 0x5120, 1, 1}, {2, 1, 0xA5C3, 3, 2}, {3, 2, 0x0001, 0, 0},
               {0, 3, 0xFF00, 0, 3}, {15, 0, 0x1234, 0, 1}};
  boot_kernel(chip, [] {
    sim::Chip& c = sim::Chip::current();
    for (const auto& row : kRows) {
      c.set_chip_class(row.class_nibble);
      c.set_chip_variant(row.variant_bits);
      c.set_bt_chip_id(row.id);
      tmc_start_modules();
      EXPECT_EQ(tmc_chip_GetClass(), row.chip_class) << row.class_nibble;
      EXPECT_EQ(tmc_chip_GetVariant(), row.variant) << row.variant_bits;
      EXPECT_EQ(tmc_chip_GetId(), row.id);
    }
    // The warm-boot bit beside the variant is left alone.
    EXPECT_EQ(in_dword(TMC_CHIP_VARIANT_REG) & 1u, 0u);
    uint8_t byte = 0;
    EXPECT_EQ(tmc_chip_SerialRead(1, &byte), 0);
    EXPECT_EQ(byte, 0x12);
    sim::Chip::current().bt_radio().set_error(true);  // the bus reports an error
    EXPECT_EQ(tmc_chip_SerialRead(2, &byte), -3);
  });
  chip.run_until_idle();
}

FW_TEST(Tmc, SerialReadGivesUpWhenTheBusNeverAnswers) {
  chip.memory().reg(0xfb480000).on_write = nullptr;  // a bus that never completes
  chip.memory().hw_set(0xfb480004, 0);
  boot_kernel(chip, [] {
    uint64_t before = sim::Chip::current().clock().counter();
    uint8_t byte = 0xAA;
    EXPECT_EQ(tmc_chip_SerialRead(0, &byte), -2);
    EXPECT_EQ(byte, 0xAA);
    // The poll budget is spent in virtual time, one poll per microsecond.
    EXPECT_GE(sim::Chip::current().clock().counter() - before, hw_wait_ticks(TMC_SERIAL_POLLS));
  });
  chip.run_until_idle();
}
