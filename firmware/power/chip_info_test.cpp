// Chip and platform information in a full boot: the identity registers are set on
// the chip model before the firmware's first read (the shared-memory layer attaches
// the chip-information device early in the boot).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_info.h"
#include "chip_pwr_info.h"
#include "dal_chipinfo.h"
#include "dal_clock.h"
#include "dal_glbctxt.h"
#include "firmware_test.h"
#include "glbctxt_test_support.h"
#include "npa.h"
#include "pmic.h"
#include "rpm_test_support.h"
#include "slvs_platform.h"

namespace {

struct ChipCase {
  const char* what;
  uint32_t revision, version;
  uint32_t chip_id, family, chip_version, raw_part, raw_version, modem;
  const char* name;
};
const ChipCase kChipCases[] = {
    {"the chip model's own part number", sim::kChipHwRevisionDefault, sim::kChipSocVersionDefault, 126, 32,
     0x20002, 0x7E0, 1, 255, "SELVARN"},
    {"major 0 reads as major 1", 3u << 28 | 0x7E0u << 12, 0x0007, 126, 32, 0x10007, 0x7E0, 3, 255, "SELVARN"},
    {"an unknown part number takes the override id", 0x1234u << 12, 0x0301, 126, 32, 0x30001, 0x1234, 0, 255,
     "SELVARN"},
    {"a part number of another chip", 0x0705u << 12, 0x0100, 105, 34, 0x10000, 0x0705, 0, 255, "SELVARN-PLUS"},
    {"a chip id past the family range is the unknown chip", 0x0734u << 12, 0x0100, 230, 0, 0x10000, 0x0734, 0, 0,
     "UNKNOWN"},
};

const ChipCase* g_case;

// The record is decoded once, at the first attach, so each case has its own boot.
void ExpectDecoded(sim::Chip& chip, const ChipCase& c) {
  chip.memory().hw_set(sim::kChipHwRevision, c.revision);
  chip.memory().hw_set(sim::kChipSocVersion, c.version);
  g_case = &c;
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    const ChipCase& k = *g_case;
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &h), DAL_SUCCESS);
    uint32_t v = 0;
    EXPECT_EQ(DalChipInfo_GetChipId(h, &v), 0);
    EXPECT_EQ(v, k.chip_id) << k.what;
    DalChipInfo_GetChipFamily(h, &v);
    EXPECT_EQ(v, k.family) << k.what;
    DalChipInfo_GetChipVersion(h, &v);
    EXPECT_EQ(v, k.chip_version) << k.what;
    DalChipInfo_GetRawChipId(h, &v);
    EXPECT_EQ(v, k.raw_part) << k.what;
    DalChipInfo_GetRawChipVersion(h, &v);
    EXPECT_EQ(v, k.raw_version) << k.what;
    DalChipInfo_GetModemSupport(h, &v);
    EXPECT_EQ(v, k.modem) << k.what;
    char name[16] = {};
    EXPECT_EQ(DalChipInfo_GetChipIdString(h, name, sizeof name), 0);
    EXPECT_STREQ(name, k.name) << k.what;
    DalDeviceInfo info{};
    DalDevice_Info(h, &info, sizeof info);
    EXPECT_EQ(info.Version, 0x10000u);
  });
}

FW_TEST(ChipInfo, DecodesTheChipModelsOwnPartNumber) { ExpectDecoded(chip, kChipCases[0]); }
FW_TEST(ChipInfo, ReadsMajorZeroAsOne) { ExpectDecoded(chip, kChipCases[1]); }
FW_TEST(ChipInfo, GivesAnUnknownPartNumberTheOverrideId) { ExpectDecoded(chip, kChipCases[2]); }
FW_TEST(ChipInfo, DescribesAnotherChipFromItsRow) { ExpectDecoded(chip, kChipCases[3]); }
FW_TEST(ChipInfo, TreatsAnIdPastTheFamilyRangeAsTheUnknownChip) { ExpectDecoded(chip, kChipCases[4]); }

// Every chip this firmware knows, by the part number in its revision register: the
// chip id and the description (name, family, modem support) the driver reports.
struct KnownChip {
  uint32_t part, chip_id;
  const char* name;
  uint32_t family, modem;
};
struct Description {
  const char* name;
  uint32_t family, modem;
};
const Description kCycle[] = {
    {"SELVARN-LITE", 33, 0}, {"SELVARN-PLUS", 34, 255}, {"KVT-MODEM", 35, 0x0F}, {"KVT-AUTO", 36, 0x03}};
std::vector<KnownChip> KnownChips() {
  std::vector<KnownChip> chips;
  // Parts 0x0700 to 0x0733 are chips 100 to 151, described in turn by the four rows
  // above; part 0x07E0 (in the place of 0x071A) is chip 126 with a row of its own.
  for (uint32_t i = 0; i < 52; ++i) {
    if (i == 26) {
      chips.push_back({0x07E0, 126, "SELVARN", 32, 255});
      continue;
    }
    const Description& d = kCycle[i % 4];
    chips.push_back({0x0700 + i, 100 + i, d.name, d.family, d.modem});
  }
  chips.push_back({0x0734, 230, "UNKNOWN", 0, 0});  // past the family range
  return chips;
}
const KnownChip* g_known;

void ExpectKnown(sim::Chip& chip) {
  const KnownChip& k = *g_known;
  // Version id 5 and chip version 1.3 beside the part number: fields of their own.
  chip.memory().hw_set(sim::kChipHwRevision, 5u << 28 | k.part << 12);
  chip.memory().hw_set(sim::kChipSocVersion, 0x0103);
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    const KnownChip& c = *g_known;
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &h), DAL_SUCCESS);
    uint32_t v = 0;
    DalChipInfo_GetChipId(h, &v);
    EXPECT_EQ(v, c.chip_id) << "part " << c.part;
    DalChipInfo_GetRawChipId(h, &v);
    EXPECT_EQ(v, c.part);
    DalChipInfo_GetRawChipVersion(h, &v);
    EXPECT_EQ(v, 5u);
    DalChipInfo_GetChipVersion(h, &v);
    EXPECT_EQ(v, 0x10003u);
    DalChipInfo_GetChipFamily(h, &v);
    EXPECT_EQ(v, c.family) << "part " << c.part;
    DalChipInfo_GetModemSupport(h, &v);
    EXPECT_EQ(v, c.modem) << "part " << c.part;
    char name[16] = {};
    DalChipInfo_GetChipIdString(h, name, sizeof name);
    EXPECT_STREQ(name, c.name) << "part " << c.part;
  });
}

// The record is decoded once per boot, so each chip boots in a process of its own.
TEST(ChipInfo, KnowsEveryPartNumberOfItsTable) {
  const std::vector<KnownChip> chips = KnownChips();
  ASSERT_EQ(chips.size(), 53u);
  for (const KnownChip& k : chips) {
    g_known = &k;
    SCOPED_TRACE(testing::Message() << "part 0x" << std::hex << k.part);
    sim::testing::run_isolated(&ExpectKnown);
  }
}

FW_TEST(ChipInfo, TheNameIsBoundByTheBuffer) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &h), DAL_SUCCESS);
    char name[8];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(DalChipInfo_GetChipIdString(h, name, 4), 0);
    EXPECT_STREQ(name, "SEL");
    EXPECT_EQ(name[4], 'x');
    // One byte holds only the terminator; no byte or no buffer is refused.
    EXPECT_EQ(DalChipInfo_GetChipIdString(h, name, 1), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'E');
    name[0] = 'x';
    EXPECT_EQ(DalChipInfo_GetChipIdString(h, name, 0), -1);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(DalChipInfo_GetChipIdString(h, nullptr, 4), -1);
    EXPECT_EQ(DalChipInfo_GetChipId(h, nullptr), -1);
  });
}

struct PlatformBlock {
  DALGLB_HEADER header;
  uint32_t type, version, third;
};

// The block another processor shared before this one started wins.
FW_TEST(PlatformInfo, AnotherProcessorsBlockWinsOverTheProperties) {
  const std::vector<uint8_t> record = {7, 0, 0, 0, 2, 0, 3, 0, 9, 0, 0, 0};
  rpm_test::boot(chip, true, [&](sim::SmemPeer& apps) {
    glbctxt_test::lay_out(chip, apps, {{"DAL_PLATFORM_INFO", 48, record}});
  });
  diag_test::Host host(chip);
  host.component([] {
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_PLATFORMINFO, &h), DAL_SUCCESS);
    uint32_t out[3] = {};
    EXPECT_EQ(DalPlatformInfo_ReadPlatformRecord(h, out), 0);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[1], 0x30002u);
    EXPECT_EQ(out[2], 9u);
    EXPECT_EQ(platform_info_type(), 7u);
    EXPECT_EQ(DalPlatformInfo_ReadPlatformType(h, nullptr), -1);
  });
}

// Type 15 from another processor: the clocks and the PMIC are not this processor's.
FW_TEST(PlatformInfo, TypeFifteenLeavesClocksAndPmicAlone) {
  const std::vector<uint8_t> record = {15, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  sim::RpmPeer& rpm = rpm_test::boot(chip, true, [&](sim::SmemPeer& apps) {
    glbctxt_test::lay_out(chip, apps, {{"DAL_PLATFORM_INFO", 48, record}});
  });
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(platform_info_type(), 15u);
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_CLOCK, &h), DAL_SUCCESS);
    ClockIdType id = 7;
    EXPECT_EQ(DalClock_GetClockId(h, "no_such_clk", &id), 0);  // answered, nothing looked up
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(DalClock_EnableClock(h, 12345), 0);
    EXPECT_EQ(npa_find_resource("/clk/cpu"), nullptr);
    EXPECT_EQ(pm_get_pmic_model(0), 0x7FFFFFFFu);  // no chip was looked for
  });
  EXPECT_FALSE(rpm.has_resource(0, 0x316B6C63, 1));  // 'clk1': no bus-clock votes
  EXPECT_FALSE(rpm.has_resource(0, 0x616F646C, 21));  // 'ldoa': no regulator vectors
}

FW_TEST(PlatformInfo, WithoutABlockItSharesItsOwnRecord) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_EQ(platform_info_type(), 0u);
    void* p = nullptr;
    ASSERT_EQ(DALGLBCTXT_FindCtxt("DAL_PLATFORM_INFO", &p), 0);
    auto* block = static_cast<PlatformBlock*>(p);
    EXPECT_EQ(block->header.size, 48u);
    EXPECT_EQ(block->type, 0u);
    EXPECT_EQ(block->version, 0x10000u);
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_PLATFORMINFO, &h), DAL_SUCCESS);
    DalDeviceInfo info{};
    DalDevice_Info(h, &info, sizeof info);
    EXPECT_EQ(info.Version, 0x10000u);
  });
}

}  // namespace

namespace {

// Strap A from internal register 0x04, strap B from 0x6C bits 1:0, the foundry from
// bits 24:23 of its strap register, the reference from bits 2:1 of the control.
struct StrapCase {
  uint16_t reg04, reg6c;
  uint32_t foundry_strap, control;
  uint32_t expected[4];
};
const StrapCase kStrapCases[] = {
    {0x4000, 0, 0, 0, {0, 1, 0, 1}},
    {0x3FFF, 1, 1u << 23, 0x2, {1, 2, 1, 0}},
    {0x0000, 2, 3u << 23, 0x4, {1, 0, 3, 0}},
    {0xFFFF, 0xFFFF, 2u << 23 | 1, 0x1, {0, 2, 2, 1}},
};
const StrapCase* g_strap;

void ExpectStraps(sim::Chip& chip, const StrapCase& c) {
  chip.identity().set_internal(0x04, c.reg04);
  chip.identity().set_internal(0x6C, c.reg6c);
  rpm_test::boot(chip);
  chip.memory().hw_set(sim::kFoundryStrap, c.foundry_strap);
  chip.memory().hw_set(sim::kStrapControl, (chip.memory().hw_value(sim::kStrapControl) & ~0x6u) | c.control);
  uint32_t boot_status = chip.memory().hw_value(sim::kStrapControl) & 1u;
  g_strap = &c;
  diag_test::Host host(chip);
  host.component([] {
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach(SLVS_PLATFORM_DEVICE, &h), DAL_SUCCESS);
    uint32_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(SLVSPlatform_GetWLANPlatformData(h, data, 12), -1);  // too small: nothing written
    EXPECT_EQ(data[0], 9u);
    EXPECT_EQ(SLVSPlatform_GetWLANPlatformData(h, data, sizeof data), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(data[i], g_strap->expected[i]) << "word " << i;
    EXPECT_EQ(DAL_DeviceDetach(h), 0);
  });
  EXPECT_EQ(chip.identity().internal_reads(), 2u);
  // The access is closed and the read bit cleared again; the boot status bit stays.
  EXPECT_EQ(chip.memory().hw_value(sim::kStrapControl) & (1u << 5 | 1u << 9), 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kStrapControl) & 1u, boot_status);
}

FW_TEST(SlvsPlatform, HighRegister04AndNoReferenceBits) { ExpectStraps(chip, kStrapCases[0]); }
FW_TEST(SlvsPlatform, StrapB1GivesTwo) { ExpectStraps(chip, kStrapCases[1]); }
FW_TEST(SlvsPlatform, StrapB2GivesZeroAndFoundryThree) { ExpectStraps(chip, kStrapCases[2]); }
FW_TEST(SlvsPlatform, StrapB3GivesTwoAndOtherBitsAreIgnored) { ExpectStraps(chip, kStrapCases[3]); }

}  // namespace
