// Pin multiplexing on a booted firmware: register effects read from the pin
// controller's model, pin state from the shared block "DALTLMM".
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "dal_glbctxt.h"
#include "dal_tlmm.h"
#include "firmware_test.h"
#include "glbctxt_test_support.h"
#include "rpm_test_support.h"

namespace {

constexpr uint32_t kPins = 0xFD511000;  // the pin registers: configuration, then input/output
uint32_t config_reg(uint32_t pin) { return kPins + 16 * pin; }
uint32_t inout_reg(uint32_t pin) { return kPins + 4 + 16 * pin; }

DalDeviceHandle* tlmm(DALDEVICEID id = DALDEVICEID_TLMM) {
  DalDeviceHandle* h = nullptr;
  EXPECT_EQ(DAL_DeviceAttach(id, &h), DAL_SUCCESS);
  return h;
}

// Every write to the two registers of `pin`, in order.
std::vector<std::pair<uint32_t, uint32_t>>& watch(sim::Chip& chip, uint32_t pin) {
  static std::vector<std::pair<uint32_t, uint32_t>> writes;
  writes.clear();
  for (uint32_t reg : {config_reg(pin), inout_reg(pin)})
    chip.memory().reg(reg).on_write = [reg](uint32_t, uint32_t v) { writes.emplace_back(reg, v); };
  return writes;
}

FW_TEST(Tlmm, ActiveConfigDrivesTheOutputBeforeTheConfigWrite) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  auto& writes = watch(chip, 40);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    // Function 2, output, pull 1, drive 3, asking for a high output.
    EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG_OUT(40, 2, 1, 1, 3, DAL_GPIO_OUTPUT_HIGH), DAL_GPIO_ACTIVE), 0);
    uint32_t v = 9;
    EXPECT_EQ(DalTlmm_IsGpioActive(h, 40, &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(DalTlmm_ReadGpioByNumber(h, 40, &v), 0);
    EXPECT_EQ(v, 1u);  // an output reads its own level
    EXPECT_EQ(DalTlmm_ReadHardwareConfig(h, 40, &v), 0);
    EXPECT_EQ(v, DAL_GPIO_CFG(40, 2, 1, 1, 3));
  });
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::make_pair(inout_reg(40), 2u));
  EXPECT_EQ(writes[1], std::make_pair(config_reg(40), 1u | 2u << 2 | 3u << 6 | 1u << 9));
}

FW_TEST(Tlmm, ReleasingAPinAppliesItsInactiveConfiguration) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG_OUT(41, 5, 1, 2, 4, DAL_GPIO_OUTPUT_HIGH), DAL_GPIO_ACTIVE), 0);
  });
  auto& writes = watch(chip, 41);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    // Never given an inactive configuration: function 0, input, pull 0, drive 0, low.
    EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG(41, 5, 1, 2, 4), DAL_GPIO_INACTIVE), 0);
    uint32_t status = 9;
    EXPECT_EQ(DalTlmm_IsGpioActive(h, 41, &status), 0);
    EXPECT_EQ(status, 0u);
  });
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::make_pair(inout_reg(41), 0u));
  EXPECT_EQ(writes[1], std::make_pair(config_reg(41), 0u));
  host.component([] {
    DalDeviceHandle* h = tlmm();
    // A stored inactive configuration asks for its level back (bits 22:21) and is applied.
    EXPECT_EQ(DalTlmm_StoreInactiveConfig(h, 41, DAL_GPIO_CFG_OUT(41, 1, 1, 3, 2, 1)), 0);
    uint32_t w = 0;
    EXPECT_EQ(DalTlmm_ReadInactiveConfig(h, 41, &w), 0);
    EXPECT_EQ(w, DAL_GPIO_CFG_OUT(41, 1, 1, 3, 2, DAL_GPIO_OUTPUT_HIGH));
    EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG(41, 0, 0, 0, 0), DAL_GPIO_INACTIVE), 0);
  });
  EXPECT_EQ(chip.memory().hw_value(config_reg(41)), 3u | 1u << 2 | 2u << 6 | 1u << 9);
  EXPECT_EQ(chip.memory().hw_value(inout_reg(41)) & 2u, 2u);
}

FW_TEST(Tlmm, ListsSkipInvalidPinsAndReportSuccess) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.set_pin(12, true);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    const uint32_t words[] = {DAL_GPIO_CFG(146, 1, 1, 0, 0), DAL_GPIO_CFG(10, 1, 1, 0, 0), DAL_GPIO_CFG(11, 1, 1, 0, 0)};
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, DAL_GPIO_ACTIVE, words, 3), 0);
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, 2, words, 3), -1);
    const uint32_t inputs[] = {DAL_GPIO_CFG(10, 1, 0, 0, 0), DAL_GPIO_CFG(11, 1, 0, 0, 0), DAL_GPIO_CFG(146, 1, 0, 0, 0)};
    EXPECT_EQ(DalTlmm_SetGpioDirectionList(h, inputs, 3), -1);  // -1 even with every pin updated
    EXPECT_EQ(DalTlmm_GpioOutList(h, words, 3, 1), 0);
    EXPECT_EQ(DalTlmm_GpioOutList(h, nullptr, 3, 1), -1);
    uint32_t level = 9;
    EXPECT_EQ(DalTlmm_ReadGpio(h, DAL_GPIO_CFG(12, 0, 0, 0, 0), &level), 0);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(DalTlmm_ReadGpioByNumber(h, 146, &level), -1);
    EXPECT_EQ(level, 0u);
    uint32_t pin = 0;
    EXPECT_EQ(DalTlmm_GetGpioNumber(h, DAL_GPIO_CFG(145, 0, 0, 0, 0), &pin), 0);
    EXPECT_EQ(pin, 145u);
    for (uint32_t bad : {146u, 0xFFFFFFFFu}) {
      uint32_t w = 0;
      EXPECT_EQ(DalTlmm_ReadHardwareConfig(h, bad, &w), -1);
      EXPECT_EQ(DalTlmm_StoreInactiveConfig(h, bad, 0), -1);
      EXPECT_EQ(DalTlmm_IsGpioActive(h, bad, &w), -1);
    }
    EXPECT_EQ(DalTlmm_ApplyPortSetting(h, 3, 1), -1);  // no port rows on this target
    EXPECT_EQ(DalTlmm_Table(h)->Unsupported14(h), -1);
    // The second id reaches the same pins.
    uint32_t status = 0;
    EXPECT_EQ(DalTlmm_IsGpioActive(tlmm(DALDEVICEID_TLMM_ALT), 10, &status), 0);
    EXPECT_EQ(status, 1u);
  });
  for (uint32_t p : {10u, 11u}) {
    EXPECT_EQ(chip.memory().hw_value(config_reg(p)), 1u << 2) << p;  // function 1, output enable cleared
    EXPECT_EQ(chip.memory().hw_value(inout_reg(p)), 2u) << p;
  }
}

// The block another processor laid out (under hardware mutex 9, before this one
// started) holds the pins' state: the driver uses it instead of making its own.
FW_TEST(Tlmm, PinStateLivesInAnotherProcessorsSharedBlock) {
  static uint8_t* area = nullptr;
  std::vector<uint8_t> records(8 + 8 * 146);
  records[0] = records[4] = 1;  // inactive configurations loaded, initialised
  const uint8_t pin7[8] = {3, 1, 2, 4, 0, 0, 1, 0};
  std::memcpy(records.data() + 8 + 8 * 7, pin7, 8);
  rpm_test::boot(chip, true, [&](sim::SmemPeer& apps) {
    area = glbctxt_test::lay_out(chip, apps, {{"DALTLMM", 8 * 146 + 48, records}});
  });
  diag_test::Host host(chip);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    uint32_t w = 0;
    EXPECT_EQ(DalTlmm_ReadInactiveConfig(h, 7, &w), 0);
    EXPECT_EQ(w, DAL_GPIO_CFG_OUT(7, 3, 1, 2, 4, DAL_GPIO_OUTPUT_HIGH));
    void* block = nullptr;
    ASSERT_EQ(DALGLBCTXT_FindCtxt("DALTLMM", &block), 0);
    EXPECT_EQ(block, area + 32);
    EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG(7, 0, 0, 0, 0), DAL_GPIO_ACTIVE), 0);
  });
  EXPECT_EQ(area[32 + 40 + 8 * 7 + 4], 1u);  // the other processor sees the pin active
}

}  // namespace

// A list is read up to its count only: the word after it is left alone.
FW_TEST(Tlmm, AListEndsAtItsCount) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  const uint32_t before = chip.memory().hw_value(config_reg(21));
  host.component([] {
    DalDeviceHandle* h = tlmm();
    const uint32_t words[] = {DAL_GPIO_CFG(20, 2, 1, 0, 0), DAL_GPIO_CFG(21, 3, 1, 0, 0)};
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, DAL_GPIO_ACTIVE, words, 1), 0);
  });
  EXPECT_EQ(chip.memory().hw_value(config_reg(20)), 2u << 2 | 1u << 9);
  EXPECT_EQ(chip.memory().hw_value(config_reg(21)), before);
}

// A single direction change replaces only the output-enable bit (bit 9); an output
// level other than 1 drives low; an output request other than 2 or 3 leaves the
// output alone; the pin owner is 0 for every valid pin; a list without words is
// refused unless it is empty.
FW_TEST(Tlmm, SingleDirectionLevelAndOwnerCalls) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.memory().hw_set(config_reg(30), 3u | 5u << 2 | 6u << 6);
  chip.memory().hw_set(inout_reg(31), 2u);
  auto& writes = watch(chip, 32);
  host.component([] {
    DalDeviceHandle* h = tlmm();
    EXPECT_EQ(DalTlmm_SetGpioDirection(h, DAL_GPIO_CFG(30, 0, 1, 0, 0)), 0);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(config_reg(30)), 3u | 5u << 2 | 6u << 6 | 1u << 9);
    EXPECT_EQ(DalTlmm_SetGpioDirection(h, DAL_GPIO_CFG(30, 0, 0, 0, 0)), 0);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(config_reg(30)), 3u | 5u << 2 | 6u << 6);
    EXPECT_EQ(DalTlmm_SetGpioDirection(h, DAL_GPIO_CFG(146, 0, 1, 0, 0)), 0);  // no such pin: nothing
    EXPECT_EQ(DalTlmm_GpioOut(h, DAL_GPIO_CFG(31, 0, 0, 0, 0), 2), 0);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(inout_reg(31)) & 2u, 0u);
    EXPECT_EQ(DalTlmm_GpioOut(h, DAL_GPIO_CFG(31, 0, 0, 0, 0), 1), 0);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(inout_reg(31)) & 2u, 2u);
    EXPECT_EQ(DalTlmm_GpioOut(h, DAL_GPIO_CFG(31, 0, 0, 0, 0), 0), 0);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(inout_reg(31)) & 2u, 0u);
    // Output requests 0, 1 and 4: the configuration alone is written.
    for (uint32_t request : {0u, 1u, 4u})
      EXPECT_EQ(DalTlmm_ConfigGpio(h, DAL_GPIO_CFG_OUT(32, 1, 1, 0, 0, request), DAL_GPIO_ACTIVE), 0);
    uint32_t owner = 9;
    EXPECT_EQ(DalTlmm_Table(h)->GetPinOwner(h, 145, &owner), 0);
    EXPECT_EQ(owner, 0u);
    owner = 9;
    EXPECT_EQ(DalTlmm_Table(h)->GetPinOwner(h, 146, &owner), -1);
    EXPECT_EQ(DalTlmm_Table(h)->GetPinOwner(h, 1, nullptr), -1);
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, DAL_GPIO_ACTIVE, nullptr, 1), -1);
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, DAL_GPIO_ACTIVE, nullptr, 0), 0);
    EXPECT_EQ(DalTlmm_ConfigGpioList(h, DAL_GPIO_INACTIVE, nullptr, 0), 0);
    EXPECT_EQ(DalTlmm_SetGpioDirectionList(h, nullptr, 0), -1);
    uint32_t w = 0;
    EXPECT_EQ(DalTlmm_ReadInactiveConfig(h, 146, &w), -1);
    EXPECT_EQ(DalTlmm_ReadInactiveConfig(h, 1, nullptr), -1);
    EXPECT_EQ(DalTlmm_ReadHardwareConfig(h, 1, nullptr), -1);
    EXPECT_EQ(DalTlmm_IsGpioActive(h, 1, nullptr), -1);
    EXPECT_EQ(DalTlmm_GetGpioNumber(h, 0, nullptr), -1);
    EXPECT_EQ(DalTlmm_ReadGpioByNumber(h, 1, nullptr), -1);
  });
  ASSERT_EQ(writes.size(), 3u);
  for (const auto& wr : writes) EXPECT_EQ(wr, std::make_pair(config_reg(32), 1u << 2 | 1u << 9));
}
