// The PMIC driver on the SPMI bus of the simulated chip, in a full boot with the
// resource-power processor: chip discovery and GPIO registers are read from the
// chip's PMIC model, regulator requests from the peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "pmic.h"
#include "rpm_test_support.h"
#include "spmi_bus.h"
#include "pm_test_support.h"

namespace {

constexpr uint32_t Key(const char (&k)[5]) {
  return uint32_t(uint8_t(k[0])) | uint32_t(uint8_t(k[1])) << 8 | uint32_t(uint8_t(k[2])) << 16 |
         uint32_t(uint8_t(k[3])) << 24;
}
constexpr uint32_t kLdoa = Key("ldoa"), kSmpb = Key("smpb");
constexpr uint32_t kSwen = Key("swen"), kCorn = Key("corn");
constexpr uint32_t kUv = 0x7675, kMa = 0x616D;

FW_TEST(Pmic, DiscoversTheChipAndDefinesItsClientResources) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(pm_get_pmic_model(0), 1u);
    EXPECT_EQ(pm_get_pmic_revision(0), 2u);
    EXPECT_EQ(pm_get_pmic_model(1), PM_MODEL_UNKNOWN);
    uint32_t slave = 9;
    EXPECT_EQ(pm_get_slave_id(0, 1, &slave), 0u);
    EXPECT_EQ(slave, 1u);
    EXPECT_EQ(pm_get_slave_id(1, 0, &slave), PM_ERR_FLAG__FEATURE_NOT_SUPPORTED);
    for (const char* name : {"/pmic/client/clk_regime_dig", "/pmic/client/hfpll1", "/pmic/client/pll_hf",
                             "/pmic/client/pll_sr2", "/pmic/client/rail_cx", "/pmic/client/rail_mx",
                             "/pmic/client/kvt_core", "/pmic/client/kvt_pa_2", "/pmic/client/rail_mss"})
      EXPECT_NE(npa_find_resource(name), nullptr) << name;
    // Its clock buffer is not configured, so this one never appears.
    EXPECT_EQ(npa_find_resource("/pmic/client/kvt_core_clk"), nullptr);
    rpm_force_sync(RPM_SLEEP_SET);  // the sleep set goes out when the processor sleeps
  });
  // The sleep set holds LDO A12 off.
  EXPECT_EQ(rpm.state(1, kLdoa, 12, kSwen), 0u);
  EXPECT_TRUE(rpm.has_resource(1, kLdoa, 12));
}

FW_TEST(Pmic, ModeRequestBecomesTheRegulatorVector) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    npa_client_handle pa = npa_create_sync_client("/pmic/client/kvt_pa_2", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(pa, nullptr);
    npa_issue_scalar_request(pa, 3);
    npa_client_handle cx = npa_create_sync_client("/pmic/client/rail_mx", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(cx, nullptr);
    npa_issue_scalar_request(cx, 7);  // above the highest mode 6
    EXPECT_EQ(npa_find_resource("/pmic/client/rail_mx")->active_state, 6u);
  });
  EXPECT_EQ(rpm.state(0, kLdoa, 21, kSwen), 1u);
  EXPECT_EQ(rpm.state(0, kLdoa, 21, kUv), 3000000u);
  EXPECT_EQ(rpm.state(0, kLdoa, 21, kMa), 515u);
  EXPECT_EQ(rpm.state(0, kSmpb, 1, kUv), 1050000u);  // rail_mx mode 6
}

// An LDO vector with the given swen, uv and ma (other keys 0).
std::vector<uint32_t> ldo(uint32_t uv, uint32_t ma) {
  const uint32_t keys[9] = {kSwen, Key("lsmd"), Key("pcen"), Key("pcmd"), kUv, kMa, 0x7268, Key("bypa"), kCorn};
  const uint32_t vals[9] = {1, 0, 0, 0, uv, ma, 0, 0, 0};
  std::vector<uint32_t> v;
  for (int k = 0; k < 9; ++k) v.insert(v.end(), {keys[k], 4, vals[k]});
  return v;
}

FW_TEST(Pmic, RequiredClientsOfARegulatorAggregate) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    pm_test::release();  // the power manager's core rail records
    static std::vector<uint32_t> a = ldo(1325000, 1), b = ldo(1225000, 260);
    npa_client_handle c1 = npa_create_sync_client("/pmic/device/ldo/A/ldo11/vec", "one", NPA_CLIENT_VECTOR);
    npa_client_handle c2 = npa_create_sync_client("/pmic/device/ldo/A/ldo11/vec", "two", NPA_CLIENT_VECTOR);
    ASSERT_TRUE(c1 && c2);
    npa_issue_vector_request(c1, 27, a.data());
    npa_issue_vector_request(c2, 27, b.data());
  });
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kMa), 261u);
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kUv), 1325000u);
  // An LDO's state is its voltage.
  host.component([] { EXPECT_EQ(npa_find_resource("/pmic/device/ldo/A/ldo11/vec")->request_state, 1325000u); });
}

// With only a suppressible client, the sleep set gets the layout with every value 0.
FW_TEST(Pmic, ARegulatorWithOnlyASuppressibleClientSleepsAtZero) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    pm_test::release();  // the power manager's core rail records
    static std::vector<uint32_t> a = ldo(1200000, 40);
    npa_client_handle c = npa_create_sync_client("/pmic/device/ldo/A/ldo11/vec", "sup", NPA_CLIENT_SUPPRESSIBLE_VECTOR);
    ASSERT_NE(c, nullptr);
    npa_issue_vector_request(c, 27, a.data());
    rpm_force_sync(RPM_SLEEP_SET);
  });
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kUv), 1200000u);
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kMa), 40u);
  ASSERT_TRUE(rpm.has_resource(1, kLdoa, 11));
  for (uint32_t key : {kSwen, kUv, kMa, kCorn}) EXPECT_EQ(rpm.state(1, kLdoa, 11, key), 0u) << key;
}

// An SMPS vector with the given freq and resn (swen 1, other keys 0).
std::vector<uint32_t> smps(uint32_t freq, uint32_t resn) {
  const uint32_t keys[12] = {kSwen, Key("ssmd"), Key("pcen"), Key("pcmd"), kUv,       kMa,
                             Key("freq"), Key("resn"), 0x6D71, Key("bypa"), kCorn, 0x7268};
  const uint32_t vals[12] = {1, 0, 0, 0, 1000000, 0, freq, resn, 0, 0, 0, 0};
  std::vector<uint32_t> v;
  for (int k = 0; k < 12; ++k) v.insert(v.end(), {keys[k], 4, vals[k]});
  return v;
}

// Two required clients of an SMPS; the second one's request folds the first
// one's vector into its own: a larger resn brings its own freq; otherwise a
// non-zero freq lowers the aggregate to the smaller one and a zero freq leaves
// it; resn is ORed.
struct SmpsCase {
  uint32_t freq1, resn1, freq2, resn2, freq, resn;
};
const SmpsCase* g_smps;
void ExpectSmpsAggregate(sim::Chip& chip, const SmpsCase& c) {
  g_smps = &c;
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    static std::vector<uint32_t> a, b;
    a = smps(g_smps->freq1, g_smps->resn1);
    b = smps(g_smps->freq2, g_smps->resn2);
    npa_client_handle c1 = npa_create_sync_client("/pmic/device/smps/B/smps2/vec", "one", NPA_CLIENT_VECTOR);
    npa_client_handle c2 = npa_create_sync_client("/pmic/device/smps/B/smps2/vec", "two", NPA_CLIENT_VECTOR);
    ASSERT_TRUE(c1 && c2);
    npa_issue_vector_request(c1, 36, a.data());
    npa_issue_vector_request(c2, 36, b.data());
  });
  EXPECT_EQ(rpm.state(0, kSmpb, 2, Key("freq")), c.freq);
  EXPECT_EQ(rpm.state(0, kSmpb, 2, Key("resn")), c.resn);
  // An SMPS's state is its voltage.
  host.component([] { EXPECT_EQ(npa_find_resource("/pmic/device/smps/B/smps2/vec")->request_state, 1000000u); });
}
FW_TEST(Pmic, SmpsLargerResolutionBringsItsFrequency) { ExpectSmpsAggregate(chip, {30, 2, 20, 1, 30, 3}); }
FW_TEST(Pmic, SmpsEqualResolutionTakesTheLowerFrequency) { ExpectSmpsAggregate(chip, {10, 1, 20, 1, 10, 1}); }
FW_TEST(Pmic, SmpsZeroFrequencyLeavesTheOther) { ExpectSmpsAggregate(chip, {0, 0, 20, 1, 20, 1}); }
FW_TEST(Pmic, SmpsFrequencyOverAZeroAggregate) { ExpectSmpsAggregate(chip, {25, 1, 0, 1, 25, 1}); }

// Key 0 (swen) of a folded-in client counts like the others: one client on keeps
// the regulator on.
FW_TEST(Pmic, OneClientOnKeepsTheRegulatorOn) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    pm_test::release();
    static std::vector<uint32_t> on = ldo(1225000, 10), off = ldo(1225000, 10);
    off[2] = 0;  // swen
    npa_client_handle c1 = npa_create_sync_client("/pmic/device/ldo/A/ldo11/vec", "on", NPA_CLIENT_VECTOR);
    npa_client_handle c2 = npa_create_sync_client("/pmic/device/ldo/A/ldo11/vec", "off", NPA_CLIENT_VECTOR);
    ASSERT_TRUE(c1 && c2);
    npa_issue_vector_request(c1, 27, on.data());
    npa_issue_vector_request(c2, 27, off.data());
  });
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kSwen), 1u);
}

FW_TEST(Pmic, NoChipLeavesTheModelUnknownAndGpioUnsupported) {
  chip.pmic().remove_all_chips();
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(pm_get_pmic_model(0), PM_MODEL_UNKNOWN);
    EXPECT_EQ(pm_dev_gpio_set_current_source_pulls(0, 1, 2), PM_ERR_FLAG__FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(npa_find_resource("/pmic/client/rail_cx"), nullptr);
  });
}

FW_TEST(Pmic, GpioChecksPinAndValuesBeforeWriting) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(pm_dev_gpio_config_digital_input(0, 36, 1, 1, 1, 1), PM_ERR_FLAG__PAR5_OUT_OF_RANGE);
    EXPECT_EQ(pm_dev_gpio_config_digital_output(0, 36, 0, 0, 0, 0, 0), PM_ERR_FLAG__PAR6_OUT_OF_RANGE);
    EXPECT_EQ(pm_dev_gpio_set_current_source_pulls(0, 35, 6), PM_ERR_FLAG__PAR1_OUT_OF_RANGE);
    EXPECT_EQ(pm_dev_gpio_config_digital_output(0, 35, 2, 5, 3, 2, 2), 0u);  // invert 2 leaves the bit clear
    pm_gpio_status_type st{};
    EXPECT_EQ(pm_dev_gpio_status_get(0, 35, &st), 0u);
    EXPECT_EQ(st.out_buffer_config, 2);
    EXPECT_EQ(st.voltage_source, 5);
    EXPECT_EQ(st.source, 3);
    EXPECT_EQ(st.out_drive_strength, 2);
    EXPECT_EQ(st.invert, 0);
    EXPECT_EQ(st.enabled, 1);
  });
  const uint32_t pin35 = 0xC000 + (35 << 8);
  EXPECT_EQ(chip.pmic().reg(0, pin35 + 0x40), 0x16);  // output mode, source 3
  EXPECT_EQ(chip.pmic().reg(0, pin35 + 0x42), 0);     // the refused pull wrote nothing
  EXPECT_EQ(chip.pmic().reg(0, pin35 + 0x46), 0x80);
}

// Each configuration writes its fields into the pin's registers (mode 0x40: mode 6:4,
// source 3:1, invert 0; voltage source 0x41; pull 0x42; output 0x45: buffer 5:4,
// drive 1:0; enable 0x46 bit 7) by read-modify-write: bits outside the fields stay.
// Pin 20's registers start at 0x88 (bits 7 and 3; the enable register 0x09).
namespace {
struct GpioConfigCase {
  const char* what;
  uint32_t (*config)();
  uint8_t mode, voltage, pull, output, enable;
};
const GpioConfigCase kGpioConfigs[] = {
    {"bias voltage 6", [] { return pm_dev_gpio_config_bias_voltage(0, 20, 6); }, 0x91, 0x8E, 0x88, 0x8B, 0x89},
    {"digital input", [] { return pm_dev_gpio_config_digital_input(0, 20, 5, 3, 2, 7); }, 0x8E, 0x8B, 0x8D, 0x8A, 0x89},
    {"digital output", [] { return pm_dev_gpio_config_digital_output(0, 20, 1, 4, 2, 1, 1); }, 0x95, 0x8C, 0x88, 0x99, 0x89},
    {"digital output, invert 2 is off", [] { return pm_dev_gpio_config_digital_output(0, 20, 2, 0, 0, 0, 2); }, 0x90, 0x88, 0x88, 0xA8, 0x89},
    {"digital input and output", [] { return pm_dev_gpio_config_digital_input_output(0, 20, 5, 4, 2, 2, 3); }, 0xAA, 0x8A, 0x8C, 0xAB, 0x89},
    {"voltage source 7", [] { return pm_dev_gpio_set_voltage_source(0, 20, 7); }, 0x88, 0x8F, 0x88, 0x88, 0x09},
    {"buffer 2", [] { return pm_dev_gpio_set_output_buffer_configuration(0, 20, 2); }, 0x88, 0x88, 0x88, 0xA8, 0x09},
    {"invert 1", [] { return pm_dev_gpio_set_inversion_configuration(0, 20, 1); }, 0x89, 0x88, 0x88, 0x88, 0x09},
    {"invert 3 is off", [] { return pm_dev_gpio_set_inversion_configuration(0, 20, 3); }, 0x88, 0x88, 0x88, 0x88, 0x09},
    {"pull 5", [] { return pm_dev_gpio_set_current_source_pulls(0, 20, 5); }, 0x88, 0x88, 0x8D, 0x88, 0x09},
    {"external pin 1", [] { return pm_dev_gpio_set_ext_pin_config(0, 20, 1); }, 0x88, 0x88, 0x88, 0x88, 0x89},
    {"drive 3", [] { return pm_dev_gpio_set_output_buffer_drive_strength(0, 20, 3); }, 0x88, 0x88, 0x88, 0x8B, 0x09},
    {"source 6", [] { return pm_dev_gpio_set_source_configuration(0, 20, 6); }, 0x8C, 0x88, 0x88, 0x88, 0x09},
    {"chip-less input", [] { return pm_gpio_config_digital_input(20, 1, 1, 1, 1); }, 0x82, 0x89, 0x89, 0x89, 0x89},
    {"chip-less output", [] { return pm_gpio_config_digital_output(20, 2, 2, 2, 2, 0); }, 0x94, 0x8A, 0x88, 0xAA, 0x89},
};
const GpioConfigCase* g_gpio_case;
uint32_t g_gpio_result;
}  // namespace

FW_TEST(Pmic, GpioConfigurationsWriteTheirFieldsAndKeepTheOtherBits) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  const uint32_t pin = 0xC000 + (20 << 8);
  for (const GpioConfigCase& c : kGpioConfigs) {
    SCOPED_TRACE(c.what);
    for (uint32_t reg : {0x40u, 0x41u, 0x42u, 0x45u}) chip.pmic().set_reg(0, pin + reg, 0x88);
    chip.pmic().set_reg(0, pin + 0x46, 0x09);
    g_gpio_case = &c;
    host.component([] { g_gpio_result = g_gpio_case->config(); });
    EXPECT_EQ(g_gpio_result, 0u);
    EXPECT_EQ(chip.pmic().reg(0, pin + 0x40), c.mode);
    EXPECT_EQ(chip.pmic().reg(0, pin + 0x41), c.voltage);
    EXPECT_EQ(chip.pmic().reg(0, pin + 0x42), c.pull);
    EXPECT_EQ(chip.pmic().reg(0, pin + 0x45), c.output);
    EXPECT_EQ(chip.pmic().reg(0, pin + 0x46), c.enable);
  }
  // The status reads the input register's bits 3:0 as external-pin use.
  static pm_gpio_status_type st[2];
  chip.pmic().set_reg(0, pin + 0x43, 0x05);
  host.component([] { pm_dev_gpio_status_get(0, 20, &st[0]); });
  chip.pmic().set_reg(0, pin + 0x43, 0x10);
  host.component([] { pm_dev_gpio_status_get(0, 20, &st[1]); });
  EXPECT_EQ(st[0].ext_pin, 1);
  EXPECT_EQ(st[1].ext_pin, 0);
}

// The range codes: the pin first (18; 19 for the output configuration), then each
// argument in order from 14; a single-field setter 15 for the pin, 14 for the value;
// the multiplexer slot is never supported (22). Nothing is written.
FW_TEST(Pmic, GpioRangeCodesComeInArgumentOrder) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static size_t before;
  before = chip.pmic().commands().size();
  host.component([] {
    const struct {
      uint32_t got, want;
    } rows[] = {
        {pm_dev_gpio_config_bias_voltage(0, 36, 0), 18},
        {pm_dev_gpio_config_bias_voltage(0, 1, 8), 14},
        {pm_dev_gpio_config_digital_input(0, 1, 6, 0, 0, 0), 14},
        {pm_dev_gpio_config_digital_input(0, 1, 0, 8, 0, 0), 15},
        {pm_dev_gpio_config_digital_input(0, 1, 0, 0, 4, 0), 16},
        {pm_dev_gpio_config_digital_input(0, 1, 0, 0, 0, 8), 17},
        {pm_dev_gpio_config_digital_input(0, 36, 6, 8, 4, 8), 18},
        {pm_dev_gpio_config_digital_output(0, 1, 3, 0, 0, 0, 0), 14},
        {pm_dev_gpio_config_digital_output(0, 1, 0, 8, 0, 0, 0), 15},
        {pm_dev_gpio_config_digital_output(0, 1, 0, 0, 8, 0, 0), 16},
        {pm_dev_gpio_config_digital_output(0, 1, 0, 0, 0, 4, 0), 17},
        {pm_dev_gpio_config_digital_input_output(0, 36, 0, 0, 0, 0, 0), 18},
        {pm_dev_gpio_config_digital_input_output(0, 1, 8, 0, 0, 0, 0), 14},
        {pm_dev_gpio_config_digital_input_output(0, 1, 0, 6, 0, 0, 0), 15},
        {pm_dev_gpio_config_digital_input_output(0, 1, 0, 0, 8, 0, 0), 16},
        {pm_dev_gpio_config_digital_input_output(0, 1, 0, 0, 0, 3, 0), 17},
        {pm_dev_gpio_set_voltage_source(0, 36, 0), 15},
        {pm_dev_gpio_set_voltage_source(0, 1, 8), 14},
        {pm_dev_gpio_set_output_buffer_configuration(0, 1, 3), 14},
        {pm_dev_gpio_set_ext_pin_config(0, 1, 2), 14},
        {pm_dev_gpio_set_output_buffer_drive_strength(0, 1, 4), 14},
        {pm_dev_gpio_set_source_configuration(0, 1, 8), 14},
        {pm_dev_gpio_set_source_configuration(0, 36, 0), 15},
        {pm_dev_gpio_set_mux_ctrl(0, 1, 0), 22},
        {pm_dev_gpio_status_get(0, 36, nullptr), 15},
        {pm_dev_gpio_config_bias_voltage(1, 1, 0), 22},
        {pm_dev_gpio_set_voltage_source(1, 1, 0), 22},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
  });
  EXPECT_EQ(chip.pmic().commands().size(), before);
}

FW_TEST(SpmiBus, ReadsInChunksAndRefusesBadArguments) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static size_t before;
  before = chip.pmic().commands().size();
  host.component([] {
    uint8_t buf[12] = {};
    uint32_t read = 0;
    EXPECT_EQ(SpmiBus_ReadLong(0, 0, 0x100, buf, 12, &read), SPMI_BUS_SUCCESS);
    EXPECT_EQ(read, 12u);
    EXPECT_EQ(buf[4], 0x51);  // register 0x104
    EXPECT_EQ(SpmiBus_ReadLong(0, 0, 0x10000, buf, 1, &read), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_ReadLong(16, 0, 0x100, buf, 1, &read), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_Command(0, 0, 4), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_LastFailure()->result, SPMI_BUS_FAILURE_INVALID_PARAMETER);
  });
  const auto& cmds = chip.pmic().commands();
  ASSERT_EQ(cmds.size(), before + 2);
  EXPECT_EQ(cmds[before].bytes, 8u);
  EXPECT_EQ(cmds[before + 1].bytes, 4u);
  EXPECT_EQ(cmds[before + 1].address, 0x108u);
}

FW_TEST(SpmiBus, StatusThatNeverCompletesTimesOutAfterAHundredReads) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.pmic().set_never_done(true);
  static uint32_t reads_before;
  reads_before = chip.pmic().status_reads();
  host.component([] {
    uint8_t b = 0;
    uint32_t read = 5;
    EXPECT_EQ(SpmiBus_ReadLong(0, 0, 0x104, &b, 1, &read), SPMI_BUS_FAILURE_TRANSACTION_TIMEOUT);
    EXPECT_EQ(read, 0u);
  });
  EXPECT_EQ(chip.pmic().status_reads() - reads_before, 100u);
}

// Writes go out in chunks of 8 bytes (opcode 0); a read-modify-write reads the byte
// (opcode 1) and writes back the masked value; a bus command is opcode 4 + command.
// Refused and failed transactions answer their status and are kept as the last
// failure; bad arguments are refused before the bus.
FW_TEST(SpmiBus, WritesReadModifyWritesAndCommands) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.pmic().set_refuses_writes(1, 0x4100);
  static size_t before;
  before = chip.pmic().commands().size();
  host.component([] {
    uint8_t data[12];
    for (uint8_t i = 0; i < 12; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4000, data, 12), SPMI_BUS_SUCCESS);
    uint8_t written = 0;
    EXPECT_EQ(SpmiBus_ReadModifyWriteLongByte(1, 1, 0x4001, 0x5C, 0x3C, &written), SPMI_BUS_SUCCESS);
    EXPECT_EQ(written, (0x5C & 0x3C) | (0xA1 & ~0x3C));
    EXPECT_EQ(SpmiBus_Command(1, 0, 2), SPMI_BUS_SUCCESS);
    // Refused: denied, with the transaction kept as the last failure.
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4100, data, 1), SPMI_BUS_FAILURE_TRANSACTION_DENIED);
    const SpmiBus_TraceEntry* f = SpmiBus_LastFailure();
    EXPECT_EQ(f->type, 2u);
    EXPECT_EQ(f->slave, 1u);
    EXPECT_EQ(f->address, 0x4100u);
    EXPECT_EQ(f->length, 1u);
    EXPECT_EQ(f->completed, 1u);
    EXPECT_EQ(f->result, SPMI_BUS_FAILURE_TRANSACTION_DENIED);
    // The trace ring holds the transactions in order, one slot after the other.
    uint32_t at = 10;
    for (uint32_t i = 0; i < 10; ++i) {
      const SpmiBus_TraceEntry* t = SpmiBus_Trace(i);
      if (t->type == 2 && t->address == 0x4000 && t->length == 12) at = i;
    }
    ASSERT_LT(at, 10u);
    const struct {
      uint32_t type, address, length, result;
    } want[] = {{2, 0x4000, 12, SPMI_BUS_SUCCESS},
                {3, 0x4001, 1, SPMI_BUS_SUCCESS},
                {4, 0, 0, SPMI_BUS_SUCCESS},
                {2, 0x4100, 1, SPMI_BUS_FAILURE_TRANSACTION_DENIED}};
    for (uint32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const SpmiBus_TraceEntry* t = SpmiBus_Trace((at + k) % 10);
      EXPECT_EQ(t->type, want[k].type);
      EXPECT_EQ(t->slave, 1u);
      EXPECT_EQ(t->address, want[k].address);
      EXPECT_EQ(t->length, want[k].length);
      EXPECT_EQ(t->completed, 1u);
      EXPECT_EQ(t->result, want[k].result);
    }
    EXPECT_EQ(SpmiBus_Trace(10), nullptr);
    // Five bytes read back in one chunk: the fifth comes from the second data word.
    uint8_t five[5] = {};
    uint32_t got = 0;
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4000, five, 5, &got), SPMI_BUS_SUCCESS);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::vector<uint8_t>(five, five + 5), (std::vector<uint8_t>{0xA0, 0x9D, 0xA2, 0xA3, 0xA4}));
    written = 0x77;
    EXPECT_EQ(SpmiBus_ReadModifyWriteLongByte(1, 0, 0x4100, 1, 1, &written), SPMI_BUS_FAILURE_TRANSACTION_DENIED);
    EXPECT_EQ(written, 0x77);
    EXPECT_EQ(SpmiBus_LastFailure()->type, 3u);
    // Bad arguments.
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4000, nullptr, 1), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4000, data, 0), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_WriteLong(1, 2, 0x4000, data, 1), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_WriteLong(16, 0, 0x4000, data, 1), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_ReadModifyWriteLongByte(1, 0, 0x4000, 1, 1, nullptr), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_ReadModifyWriteLongByte(1, 0, 0x10000, 1, 1, &written), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_Command(16, 0, 1), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_Command(1, 2, 1), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_LastFailure()->type, 4u);
    uint8_t b = 0;
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4000, nullptr, 1, nullptr), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4000, &b, 0, nullptr), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    EXPECT_EQ(SpmiBus_ReadLong(1, 2, 0x4000, &b, 1, nullptr), SPMI_BUS_FAILURE_INVALID_PARAMETER);
  });
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(chip.pmic().reg(1, 0x4000 + i), i == 1 ? 0x9D : 0xA0 + i) << i;

  const auto& cmds = chip.pmic().commands();
  ASSERT_GE(cmds.size(), before + 8);
  const struct {
    uint32_t opcode, slave, address, bytes;
  } want[] = {{0, 1, 0x4000, 8}, {0, 1, 0x4008, 4}, {1, 1, 0x4001, 1}, {0, 1, 0x4001, 1},
              {6, 1, 0, 1},      {0, 1, 0x4100, 1}, {1, 1, 0x4000, 5}, {1, 1, 0x4100, 1}};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cmds[before + i].opcode, want[i].opcode);
    EXPECT_EQ(cmds[before + i].slave, want[i].slave);
    EXPECT_EQ(cmds[before + i].address, want[i].address);
    EXPECT_EQ(cmds[before + i].bytes, want[i].bytes);
  }
}

// Five bytes go out in one chunk with both data words loaded; a read writes no byte
// past the length asked for. Error reports reach "SPMI_LOG" as two records, the
// level name and the message (the configured level is 2). A bus shut down and
// started again restarts its trace ring: the transaction that starts it is recorded
// where the ring stood, the next one in slot 1.
FW_TEST(SpmiBus, WritesFiveBytesLogsItsErrorsAndRestartsTheRing) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.pmic().set_refuses_writes(1, 0x4100);
  host.component([] {
    npa_test::read_log("SPMI_LOG");  // whatever start-up wrote
    const uint8_t five[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4200, five, 5), SPMI_BUS_SUCCESS);
    uint8_t b = 0;
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4100, &b, 1), SPMI_BUS_FAILURE_TRANSACTION_DENIED);
    EXPECT_EQ(SpmiBus_Command(1, 0, 4), SPMI_BUS_FAILURE_INVALID_PARAMETER);
    const std::vector<std::string> log = npa_test::read_log("SPMI_LOG");
    ASSERT_EQ(log.size(), 6u);
    for (size_t i : {0, 2, 4}) EXPECT_EQ(log[i], "SPMI_LOG_LEVEL_ERROR") << i;
    const std::string wait = "SpmiBus: SpmiBus_WaitForStatusDone: ***SPMI_ERROR*** Result: 4, Channel Status: 0x";
    EXPECT_EQ(log[1].substr(0, wait.size()), wait);
    const std::string clocks = ", Serial Clk State: 0, AHB Clk State: 0";
    ASSERT_GE(log[1].size(), clocks.size());
    EXPECT_EQ(log[1].substr(log[1].size() - clocks.size()), clocks);
    const std::string write =
        "SpmiBus: SpmiBus_WriteLong: ***SPMI_ERROR*** Write failed with result: 4, uSlaveId: 0x1, "
        "eAccessPriority: 0, uRegisterAddress: 0x4100, pucData: 0x";
    EXPECT_EQ(log[3].substr(0, write.size()), write);
    const std::string length = ", uDataLen: 1";
    ASSERT_GE(log[3].size(), length.size());
    EXPECT_EQ(log[3].substr(log[3].size() - length.size()), length);
    EXPECT_EQ(log[5], "SpmiBus: SpmiBus_Command : ***SPMI_ERROR*** Result: 2, Invalid Command: 4");

    // A read fills only the bytes asked for; a full chunk comes back byte for byte.
    uint8_t three[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4200, three, 3, nullptr), SPMI_BUS_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(three, three + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xEE}));
    const std::vector<uint8_t> eight = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
    EXPECT_EQ(SpmiBus_WriteLong(1, 0, 0x4300, eight.data(), 8), SPMI_BUS_SUCCESS);
    uint8_t back[8] = {};
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4300, back, 8, nullptr), SPMI_BUS_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), eight);

    SpmiBus_DeInit();
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4200, &b, 1, nullptr), SPMI_BUS_SUCCESS);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4204, &b, 1, nullptr), SPMI_BUS_SUCCESS);
    EXPECT_EQ(b, 0x55);
    const SpmiBus_TraceEntry* t = SpmiBus_Trace(1);
    EXPECT_EQ(t->type, 1u);
    EXPECT_EQ(t->address, 0x4204u);
    EXPECT_EQ(t->length, 1u);
    EXPECT_EQ(t->completed, 1u);
  });
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(chip.pmic().reg(1, 0x4200 + i), 0x11u * (i + 1)) << i;
}

// A transaction the bus reports failed answers that status.
FW_TEST(SpmiBus, AFailedTransactionAnswersItsStatus) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.pmic().fail_command_after(0);
  host.component([] {
    uint8_t b = 0;
    uint32_t read = 9;
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4000, &b, 1, &read), SPMI_BUS_FAILURE_TRANSACTION_FAILED);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(SpmiBus_LastFailure()->result, SPMI_BUS_FAILURE_TRANSACTION_FAILED);
    EXPECT_EQ(SpmiBus_ReadLong(1, 0, 0x4000, &b, 1, &read), SPMI_BUS_SUCCESS);
    EXPECT_EQ(read, 1u);
  });
}

}  // namespace

// The crash-analysis snapshot: five rails, each with its slave and registers (an
// empty slot is register 0x7FFF). Every register holds a value of its own, so a
// rail reading a neighbour's register or another slave's shows.
FW_TEST(Pmic, TheRegisterSnapshotReadsEachRailsOwnRegisters) {
  struct Row {
    const char* name;
    uint32_t slave;
    std::vector<uint16_t> regs;
  };
  static const std::vector<Row> rows = {
      {"smps3a", 1, {0x1A46, 0x1A45, 0x1A08, 0x1A0A, 0x1A40, 0x1A41}},
      {"smps2b", 5, {0x1746, 0x1745, 0x1708, 0x170A, 0x1740, 0x1741}},
      {"ldo12", 1, {0x4B46, 0x4B45, 0x4B08, 0x4B09, 0x4B0A, 0x4B40, 0x4B41}},
      {"ldo11", 1, {0x4A46, 0x4A45, 0x4A08, 0x4A09, 0x4A0A, 0x4A40, 0x4A41}},
      {"ldo19", 1, {0x5246, 0x5245, 0x5208, 0x5209, 0x520A, 0x5240, 0x5241}},
  };
  static auto value = [](uint32_t slave, uint32_t reg) {
    return uint8_t(((reg & 0xff) + (reg >> 8) * 3 + slave) | 0x80);
  };
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  // After the boot, which programs some of these registers itself.
  for (const Row& r : rows)
    for (uint16_t reg : r.regs) chip.pmic().set_reg(r.slave, reg, value(r.slave, reg));
  host.component([] {
    ASSERT_EQ(pm_log_resource_state_read(), 0u);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      const pm_snapshot_entry* e = pm_snapshot(i);
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->name, rows[i].name);
      EXPECT_EQ(e->slave, rows[i].slave) << rows[i].name;
      EXPECT_EQ(e->count, rows[i].regs.size()) << rows[i].name;
      for (uint32_t k = 0; k < 7; ++k) {
        if (k >= rows[i].regs.size()) {
          EXPECT_EQ(e->regs[k].reg, 0x7FFF) << rows[i].name << " slot " << k;
          continue;
        }
        EXPECT_EQ(e->regs[k].reg, rows[i].regs[k]) << rows[i].name << " slot " << k;
        EXPECT_EQ(e->regs[k].value, value(rows[i].slave, rows[i].regs[k])) << rows[i].name << " slot " << k;
      }
    }
    EXPECT_EQ(pm_snapshot(5), nullptr);
  });
}

// The all-layer revision as read: model 1 below 2 is one higher; any other
// model's 0 is 1; the rest stand.
FW_TEST(Pmic, DiscoveryCorrectsTheAllLayerRevision) {
  chip.pmic().remove_all_chips();
  chip.pmic().add_chip(0, 1, 1, 36);
  chip.pmic().add_chip(2, 4, 0, 0);
  chip.pmic().add_chip(4, 5, 3, 0);
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(pm_get_pmic_model(0), 1u);
    EXPECT_EQ(pm_get_pmic_revision(0), 2u);
    EXPECT_EQ(pm_get_pmic_model(1), 4u);
    EXPECT_EQ(pm_get_pmic_revision(1), 1u);
    EXPECT_EQ(pm_get_pmic_model(2), 5u);
    EXPECT_EQ(pm_get_pmic_revision(2), 3u);
  });
}
