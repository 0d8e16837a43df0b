/*
 * Checks the property store from both sides: small directories built here are encoded, installed
 * and read back through the DALSYS calls, and the image's own directory is compared with values
 * written out a second time. The kernel tests pass boot_kernel a lambda without captures and then
 * run the chip until it is idle, so data that must outlive the lambda is static or at namespace
 * scope. Tests of the first kind install their own root after start_system_layer(); the image
 * tests call start_system_layer() alone and read what it leaves in place. The last test needs no
 * kernel and decodes the encoder's bytes directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clock_props.h"
#include "dal_device_internal.h"
#include "dal_props.h"
#include "dal_props_build.h"
#include "dal_props_pmic.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

using namespace kernel_test;
using dalsys_test::last_log;
using dalsys_test::start_system_layer;

namespace {

// Together with the count byte these three bytes fill exactly one word; the blob layout test
// relies on that.
const uint8_t kThree[] = {7, 8, 9};
const uint8_t kBytes[] = {1, 2};
const uint32_t kWords[] = {10, 20, 30};
// The value does not matter: the test compares the address.
const int kStructA = 1;
// A structure property stores an index into this array, so "Config" with index 1 yields &kStructA.
const void* const kStructs[] = {nullptr, &kStructA};

// Neither property exists in kDev or kEmpty, so a lookup on those devices can find them only
// through the fallback to device 0.
const DalPropDef kGlobal[] = {DalPropU32("Shared", 77), DalPropU32Id(5, 55)};
// One property of each stored form. The inline bytes come first, so reading any later property
// also proves that the walk steps over them correctly.
const DalPropDef kDev[] = {
    DalPropInlineBytes("Inline", kThree),  // count byte 2, three bytes, then padding
    DalPropU32("Base", 0xfb000000),
    DalPropU32Id(9, 0x99),
    DalPropString("Label", "uart"),
    DalPropWords("Table", kWords),
    DalPropBytes("Pins", kBytes),
    DalPropStruct("Config", 1),
};
// The array gives the device a valid pointer, but its row in kDevices passes a count of 0, so this
// property is not encoded.
const DalPropDef kEmpty[] = {DalPropU32Id(1023, 1)};
const DalPropDef kNamed[] = {DalPropU32("Rate", 9600)};
// install() depends on the order and the number of rows here: "Serial" must stay at index 2.
const DalPropDeviceDef kDevices[] = {
    DalPropDevice(0x02000300, kDev),
    DalPropDevice(0, kGlobal),
    DalPropNamedDevice("Serial", kNamed),
    {0x02000301, nullptr, kEmpty, 0},  // only the end marker
};

// Not const, because the device's offset is known only after encoding and install() writes it in.
StringDevice kNames[] = {{"Serial", DAL_StringDeviceHash("Serial"), 0, nullptr, 0, nullptr}};
const StringDeviceTable kNameTable = {1, kNames};

// The installed root points into g_blob.bytes, so both objects have static storage and outlast the
// lambda that calls install().
DalPropBlob g_blob;
DALProps g_root;

// Replaces the image's directory with the one above. start_system_layer() has to come first, since
// it leaves the image directory in place, as the image tests below show.
void install() {
  start_system_layer();
  g_blob = dal_props_encode(kDevices, 4);
  // named_offsets is indexed by the device's row in kDevices, so 2 is "Serial". Without this the
  // name table would keep offset 0.
  kNames[0].dwOffset = g_blob.named_offsets[2];
  // Taken after the encoding, because assigning g_blob can replace the buffer that data() points
  // to.
  g_root = {g_blob.bytes.data(), kStructs};
  dal_props_install(&g_root);
  dal_set_driver_tables(nullptr, &kNameTable);
}

// Reads one property through a fresh handle. A null name selects the lookup by id; otherwise id is
// 0. It uses EXPECT because ASSERT needs a function that returns void, so after a failure the
// caller still goes on with v.
DALSYSPropertyVar get(DALDEVICEID dev, const char* name, uint32_t id, DALResult want = DAL_SUCCESS) {
  DALSYSPropertyHandle h;
  // The device itself must exist even when want is DAL_ERROR; that result applies to the property
  // lookup alone.
  EXPECT_EQ(DALSYS_GetDALPropertyHandle(dev, &h), DAL_SUCCESS);
  DALSYSPropertyVar v = {};
  EXPECT_EQ(DALSYS_GetPropertyValue(&h, name, id, &v), want) << (name ? name : "") << id;
  return v;
}

// Covers how type and length are reported for each stored form. Inline bytes and "Pins" both come
// back as a byte pointer, so a caller cannot tell the two forms apart by type.
FW_TEST(DalProps, TypedValuesByNameAndById) {
  boot_kernel(chip, [] {
    install();
    DALSYSPropertyVar v = get(0x02000300, "Base", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_UINT32);
    EXPECT_EQ(v.dwLen, 4u);
    EXPECT_EQ(v.Val.dwVal, 0xfb000000u);
    v = get(0x02000300, "Inline", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_BYTE_PTR);
    // The length is asserted before the bytes are read, so a wrong record cannot cause a read past
    // its end. ASSERT leaves the lambda, not the whole test.
    ASSERT_EQ(v.dwLen, 3u);
    // The length is passed because the three bytes have no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Val.pbVal), 3), "\x07\x08\x09");
    v = get(0x02000300, nullptr, 9);  // after the padded inline bytes
    EXPECT_EQ(v.Val.dwVal, 0x99u);
    v = get(0x02000300, "Label", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_STR_PTR);
    // The length of a string leaves out its terminator: 4 for "uart".
    EXPECT_EQ(v.dwLen, 4u);
    EXPECT_STREQ(v.Val.pszVal, "uart");
    v = get(0x02000300, "Table", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_UINT32_PTR);
    // For a word sequence the length counts words, not bytes: 3 here, although the data takes 12
    // bytes.
    ASSERT_EQ(v.dwLen, 3u);
    EXPECT_EQ(v.Val.pdwVal[2], 30u);
    v = get(0x02000300, "Pins", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_BYTE_PTR);
    ASSERT_EQ(v.dwLen, 2u);
    EXPECT_EQ(v.Val.pbVal[1], 2u);
    v = get(0x02000300, "Config", 0);
    EXPECT_EQ(v.Val.pStruct, &kStructA);
    // By name only by name, by id only by id.
    get(0x02000300, "9", 0, DAL_ERROR);
    get(0x02000300, nullptr, 1, DAL_ERROR);
    // The message belongs to the id lookup just above, so no other failing call may come between
    // them. A null name is logged as empty text.
    EXPECT_EQ(last_log(), "DALSYS_GetPropertyValue: Property not found- pszName: dwId:0x1");
  });
  chip.run_until_idle();
}

// Follows a lookup through its stages: the device's own list, then device 0, then an error. It
// also covers handles obtained by name and lookups that fail.
FW_TEST(DalProps, MissingPropertiesFallBackToDeviceZero) {
  boot_kernel(chip, [] {
    install();
    EXPECT_EQ(get(0x02000300, "Shared", 0).Val.dwVal, 77u);
    EXPECT_EQ(get(0x02000300, nullptr, 5).Val.dwVal, 55u);
    // This device's list holds just the end marker, so the fallback also has to work when there is
    // nothing to walk.
    EXPECT_EQ(get(0x02000301, "Shared", 0).Val.dwVal, 77u);
    get(0x02000301, "Base", 0, DAL_ERROR);
    // "Base" exists in device 0x02000300 but not in device 0, so the fallback does not search the
    // other devices.
    EXPECT_EQ(last_log(), "DALSYS_GetPropertyValue: Property not found- pszName:Base dwId:0x0");
    // A named device.
    DALSYSPropertyHandle h;
    // Goes through kNameTable, and so through the offset that install() filled in.
    ASSERT_EQ(DALSYS_GetDALPropertyHandleStr("Serial", &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    ASSERT_EQ(DALSYS_GetPropertyValue(&h, "Rate", 0, &v), DAL_SUCCESS);
    EXPECT_EQ(v.Val.dwVal, 9600u);
    EXPECT_EQ(DALSYS_GetDALPropertyHandleStr("Parallel", &h), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_GetDALPropertyHandleStr: Failed for pszDevName:Parallel");
    EXPECT_EQ(DALSYS_GetDALPropertyHandle(0x02000302, &h), DAL_ERROR);
    // h was filled for "Serial" earlier, so null here shows that a failed lookup leaves no old
    // blob behind in the handle.
    EXPECT_EQ(h.pBlob, nullptr);
    EXPECT_EQ(last_log(), "DALSYS_GetDALPropertyHandle: Failed- DeviceId:0x2000302");
    // Device 0 does hold "Shared", yet an empty handle gets an error: the fallback needs a handle
    // with a blob.
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "Shared", 0, &v), DAL_ERROR);  // the empty handle
  });
  chip.run_until_idle();
}

// The size of a record follows from its type, so the walk cannot step over a type it does not
// know. Properties stored behind such a record cannot be reached.
FW_TEST(DalProps, UnknownStoredTypeEndsTheWalk) {
  boot_kernel(chip, [] {
    start_system_layer();
    // 0x33 is the unknown type. The order matters: "After" is a valid record, but it stands behind
    // the odd one.
    const DalPropDef odd[] = {{"Odd", 0, 0x33, 0, nullptr, 0}, DalPropU32("After", 1)};
    const DalPropDeviceDef devs[] = {DalPropDevice(0x02000400, odd)};
    // Static because the installed root keeps pointing into the blob after the lambda's locals are
    // gone; the same holds for root below.
    static DalPropBlob blob;
    blob = dal_props_encode(devs, 1);
    static DALProps root;
    // No structure array is needed, as no property here stores an index into one.
    root = {blob.bytes.data(), nullptr};
    dal_props_install(&root);
    DALSYSPropertyHandle h;
    ASSERT_EQ(DALSYS_GetDALPropertyHandle(0x02000400, &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "After", 0, &v), DAL_ERROR);
    // rfind with position 0 tests for a prefix. The rest of the message is an address, which is
    // not fixed.
    EXPECT_EQ(last_log().rfind("DALSYS_GetPropertyValue: Unknown prop value- pPropVar:0x", 0), 0u);
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "Odd", 0, &v), DAL_ERROR);
    // The message differs from the one above: "Unknown prop value" comes from trying to pass the
    // record, "Unknown type" from asking for the record itself.
    EXPECT_EQ(last_log().rfind("DALSYS_GetPropertyValue: Unknown type- pPropVar:0x", 0), 0u);
  });
  chip.run_until_idle();
}

// A 4-byte inline array (count byte 3) fills five bytes and pads to the next word.
FW_TEST(DalProps, RecordsAfterAWholeWordOfInlineBytes) {
  boot_kernel(chip, [] {
    start_system_layer();
    static const uint8_t four[] = {1, 2, 3, 4};
    // The two records behind the array are looked up once by id and once by name, so both ways of
    // matching have to skip the padding.
    const DalPropDef p[] = {DalPropInlineBytes("Four", four), DalPropU32Id(4, 0x44),
                            DalPropU32("After", 0x45)};
    const DalPropDeviceDef devs[] = {DalPropDevice(0x02000401, p)};
    static DalPropBlob blob;
    blob = dal_props_encode(devs, 1);
    static DALProps root;
    root = {blob.bytes.data(), nullptr};
    dal_props_install(&root);
    // One count byte and four data bytes make 5, rounded up to 8. A walk that rounded wrongly
    // would read padding or data as the header of this record.
    EXPECT_EQ(get(0x02000401, nullptr, 4).Val.dwVal, 0x44u);
    EXPECT_EQ(get(0x02000401, "After", 0).Val.dwVal, 0x45u);
    DALSYSPropertyVar v = get(0x02000401, "Four", 0);
    ASSERT_EQ(v.dwLen, 4u);
    // The last byte lies in the record's second word, so this also shows that the array was not
    // cut off at the first.
    EXPECT_EQ(v.Val.pbVal[3], 4u);
  });
  chip.run_until_idle();
}

// No install() here: the values must come from the directory that start_system_layer() sets up,
// which is gDalPropDevices in dal_props_table.cpp.
FW_TEST(DalProps, ImageDirectoryHoldsTheSystemLayerSettings) {
  boot_kernel(chip, [] {
    start_system_layer();
    EXPECT_EQ(get(0, "DalEnv", 0).Val.dwVal, 0x20000001u);
    EXPECT_EQ(get(0, "GlbCtxtHWMutexNumber", 0).Val.dwVal, 9u);
    EXPECT_EQ(get(0, "NumSysWorkLoops", 0).Val.dwVal, 0u);
    EXPECT_EQ(get(0x0200009b, "SystemTimer", 0).Val.dwVal, 0x02000151u);
    // Both start at 0, which is neither expected value, so a call that wrote nothing would be
    // noticed.
    uint32_t family = 0, version = 0;
    DALSYS_GetTargetCfg(&family, &version);
    EXPECT_EQ(family, 32u);
    EXPECT_EQ(version, 0x00010000u);
    // Both outputs may be null; the call just has to return.
    DALSYS_GetTargetCfg(nullptr, nullptr);
    DALSYSPropertyHandle h;
    // "SystemTimer" is a device name here, whereas a few lines above it is a property of device
    // 0x0200009b that holds another device's id.
    ASSERT_EQ(DALSYS_GetDALPropertyHandleStr("SystemTimer", &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    ASSERT_EQ(DALSYS_GetPropertyValue(&h, "KTIMER_OFFSET", 0, &v), DAL_SUCCESS);
    EXPECT_EQ(v.Val.dwVal, 0x212000u);
  });
  chip.run_until_idle();
}

// Drivers' settings in the image directory, by device id or name.
FW_TEST(DalProps, ImageDirectoryHoldsTheDriversSettings) {
  boot_kernel(chip, [] {
    start_system_layer();
    // Repeats the settings by hand instead of sharing constants with the table, so an accidental
    // edit on either side makes the test fail. A deliberate change has to be made in both places.
    const struct {
      DALDEVICEID id;
      const char* device;  // by name when set
      const char* prop;
      uint32_t value;
    } rows[] = {
        {0x02000099, nullptr, "SourceProc", 9},
        {0x02000099, nullptr, "IPCINT_PHYSICAL_ADDRESS", 0xFB000000},
        {0x02000099, nullptr, "IPCINT_OFFSET", 0x21C064},
        {0x0200006F, nullptr, "HWREVNUM_PHYS_ADDR", 0xFD500000},
        {0x0200006F, nullptr, "HWREVNUM_OFFSET", 0x12028},
        {0x0200006F, nullptr, "PARTNUM_BMSK", 0x0FFFF000},
        {0x0200006F, nullptr, "PARTNUM_SHFT", 12},
        {0x0200006F, nullptr, "VERSION_ID_BMSK", 0xF0000000},
        {0x0200006F, nullptr, "VERSION_ID_SHFT", 28},
        {0x0200006F, nullptr, "SOC_HW_VERSION_PHYS_ADDR", 0xFD480000},
        {0x0200006F, nullptr, "SOC_HW_VERSION_OFFSET", 0x28000},
        {0x0200006F, nullptr, "MAJOR_VERSION_BMSK", 0xFF00},
        {0x0200006F, nullptr, "MAJOR_VERSION_SHFT", 8},
        {0x0200006F, nullptr, "MINOR_VERSION_BMSK", 0xFF},
        {0x0200006F, nullptr, "MINOR_VERSION_SHFT", 0},
        {0x0200006F, nullptr, "ChipIdOverride", 126},
        {0x020000AB, nullptr, "PROCESSOR", 5},
        {0x020000AB, nullptr, "GPIOINT_PHYSICAL_ADDRESS", 0xFD500000},
        {0x020000AB, nullptr, "INTERRUPT_PLATFORM", 1},
        {0x020000AB, nullptr, "NUMBER_OF_DIRECT_CONNECT_INTERRUPTS", 2},
        {0x020000AB, nullptr, "SUMMARY_INTR_ID", 52},
        {0, "/core/systemdrivers/SLVSPlatform", "SLVS_BASE_ADDR", 0xFB000000},
        {0, "/core/systemdrivers/SLVSPlatform", "FOUNDRY_ADDR", 0xFC4B8000},
        {0, "/core/systemdrivers/SLVSPlatform", "FOUNDRY_OFFSET", 0xB4},
        {0, "DALDEVICEID_SPMI_DEVICE", "this_owner_number", 5},
        {0, "DALDEVICEID_SPMI_DEVICE", "logging_level", 2},
    };
    for (const auto& r : rows) {
      DALSYSPropertyHandle h;
      // id is ignored when device is set, which is why the named rows give 0 there. A failed
      // ASSERT ends the lambda, so the rows after it are not checked.
      ASSERT_EQ(r.device ? DALSYS_GetDALPropertyHandleStr(r.device, &h) : DALSYS_GetDALPropertyHandle(r.id, &h),
                DAL_SUCCESS)
          << r.prop;
      DALSYSPropertyVar v = {};
      ASSERT_EQ(DALSYS_GetPropertyValue(&h, r.prop, 0, &v), DAL_SUCCESS) << r.prop;
      EXPECT_EQ(v.Val.dwVal, r.value) << r.prop;
    }
    // Direct-connect lines {owning pin (0xFFFF free), line, main-controller interrupt}.
    DALSYSPropertyVar map = get(0x020000AB, "DIRECT_CONNECT_CONFIG_MAP", 0);
    // Two lines of three words each; the assertion keeps the loop below inside the array.
    ASSERT_EQ(map.dwLen, 6u);
    const uint32_t want[6] = {0xFFFF, 0, 53, 0xFFFF, 1, 168};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(map.Val.pdwVal[i], want[i]) << i;
  });
  chip.run_until_idle();
}

// The clock driver's sources, frequency plans, log defaults and start-up flags.
FW_TEST(DalProps, ClockDeviceHoldsItsSourcesAndPlans) {
  // Reads the driver's structures through the property system, so it checks the index stored in
  // each property as well as the tables behind the indexes.
  boot_kernel(chip, [] {
    start_system_layer();
    // The property holds an index and the lookup returns the pointer: "ClockSources" stores 1,
    // which selects kClockSources in gDalPropStructPtrs.
    auto clock_struct = [](const char* name) { return get(0x02000145, name, 0).Val.pStruct; };
    // {source, input, ref select, pre-div, post-div, L, M, N, out select, options, Hz, voltage}
    const uint32_t sources[4][12] = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19200000, 3},
                                     {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24000000, 3},
                                     {19, 3, 0, 1, 1, 40, 0, 1, 4, 8, 960000000, 3},
                                     {}};
    const auto* src = static_cast<const ClockSourceConfigType*>(clock_struct("ClockSources"));
    ASSERT_NE(src, nullptr);
    // Four rows: three sources and the all-zero terminator, which the empty fourth row of sources
    // expects.
    for (int i = 0; i < 4; ++i) {
      const ClockSourceConfigType& r = src[i];
      // Copies the fields into an array in the order of the expected rows, so that the word number
      // in a failure message identifies the field.
      const uint32_t have[12] = {r.source, r.input, r.ref_select, r.pre_div, r.post_div, r.l,
                                 r.m,      r.n,                          r.out_select, r.options, r.freq_hz,  r.voltage};
      for (int k = 0; k < 12; ++k) EXPECT_EQ(have[k], sources[i][k]) << "source row " << i << " word " << k;
      // Source 0 marks the terminator, so a real row must not have it.
      if (i < 3) {
        EXPECT_NE(r.source, 0u);
      }
    }
    // Plan rows {Hz, source, half-unit divider, voltage}; M, N, D, version, chip and spare 0.
    const std::vector<std::vector<uint32_t>> phy = {
        {19200000, 1, 1, 3},   {32000000, 19, 60, 3},  {60000000, 19, 32, 3},  {80000000, 19, 24, 3},
        {120000000, 19, 16, 3}, {160000000, 19, 12, 3}, {240000000, 19, 8, 4}, {320000000, 19, 6, 4}};
    // The radios' 19.2 MHz row is the crystal's (a mended row: see firmware/power/README.md).
    const std::vector<std::pair<const char*, std::vector<std::vector<uint32_t>>>> plans = {
        {"slvs_wlan_phy_main1_fast_clk", phy}, {"wlan_phy_main1_tx_clk", phy},
        {"slvs_wlan_phy_dac_clk", phy},        {"slvs_wlan_rfif_clk", phy},
        {"slvs_common_bt_32m_clk", {{32000000, 19, 60, 3}}},
        {"slvs_common_bt_fm_19m_clk", {{19200000, 1, 1, 3}}}};
    // Four clocks share the PHY plan, but each property is looked up on its own, so a wrong index
    // for a single clock is found.
    for (const auto& [name, rows] : plans) {
      const auto* plan = static_cast<const ClockMuxConfigType*>(clock_struct(name));
      ASSERT_NE(plan, nullptr) << name;
      // Runs one step past the expected rows on purpose, to check that the plan ends with a
      // terminator.
      for (size_t i = 0; i <= rows.size(); ++i) {
        const ClockMuxConfigType& r = plan[i];
        const std::vector<uint32_t> want = i < rows.size() ? rows[i] : std::vector<uint32_t>{0, 0, 0, 0};
        // Dividers count half units, so a PLL row gives 960 MHz * 2 / divider: 60 makes 32 MHz and
        // 6 makes 320 MHz.
        EXPECT_EQ((std::vector<uint32_t>{r.freq_hz, r.source, r.divider, r.voltage}), want) << name << " row " << i;
        if (i < rows.size()) {
          // These six fields are compared apart from the four above, which keeps the expected rows
          // short.
          EXPECT_EQ((std::vector<uint32_t>{r.m, r.n, r.d, r.min_chip_version, r.chip_id, r.spare}),
                    std::vector<uint32_t>(6, 0))
              << name << " row " << i;
        }
      }
    }
    const auto* log = static_cast<const ClockLogType*>(clock_struct("ClockLogDefaults"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->log_size, 4096u);
    EXPECT_EQ(log->global_flags, 0x12u);
    const auto* flags = static_cast<const ClockFlagInitType*>(clock_struct("ClockInitFlags"));
    ASSERT_NE(flags, nullptr);
    const char* const names[] = {"slvs_common_cpu_clk", "slvs_common_bt_fm_19m_clk", "slvs_common_bt_32m_clk"};
    // The entries are compared by position, so names must follow the order of kClockInitFlags.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(flags[i].type, 1u) << i;
      EXPECT_STREQ(flags[i].target.name, names[i]);
      EXPECT_EQ(flags[i].flags, 0x200u) << i;
    }
    // Type 0 ends the list. That entry's name is null, so only the type is checked.
    EXPECT_EQ(flags[3].type, 0u);
  });
  chip.run_until_idle();
}

// The PMIC configurations as the driver reads them from the image directory,
// compared with the regulator tables written out per mode.
using Kv = std::map<std::string, uint32_t>;
// With modes empty, kind is not looked at: the test then checks nothing but the dependency
// entries.
struct Regulator {
  const char* name;
  uint8_t kind;
  std::vector<Kv> modes;  // empty: a dependency with no mode table
};
// regs follows the order of the client's dependency list. highest is the last mode number, so a
// regulator with a mode table has highest + 1 entries in modes.
struct ClientRow {
  const char* name;
  uint32_t highest;
  std::vector<Regulator> regs;
};

// Written apart from Key() in dal_props_pmic.cpp so that the two check each other. The copy takes
// k.size() bytes into a buffer of four, so longer keys must not be passed.
uint32_t key_word(const std::string& k) {  // four characters, little-endian, zero-filled
  uint8_t b[4] = {};
  std::memcpy(b, k.data(), k.size());
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Checks a single mode's row in full: every key in its place, the length 4 and the value. row must
// point at the first word of that mode, and where is the prefix of the failure messages.
void expect_vector(const uint32_t* row, uint8_t kind, const Kv& want, const std::string& where) {
  // The order of the keys is the order in the row, not the sorted order of the map, and hr has a
  // different place in the two regulator lists.
  static const std::vector<std::string> kLdo = {"swen", "lsmd", "pcen", "pcmd", "uv", "ma", "hr", "bypa", "corn"};
  static const std::vector<std::string> kSmps = {"swen", "ssmd", "pcen", "pcmd", "uv",   "ma",
                                                 "freq", "resn", "qm",   "bypa", "corn", "hr"};
  static const std::vector<std::string> kClk = {"swen", "pccb"};
  // A kind that is neither LDO nor SMPS is treated as a clock.
  const auto& keys = kind == PM_KIND_LDO ? kLdo : kind == PM_KIND_SMPS ? kSmps : kClk;
  for (size_t k = 0; k < keys.size(); ++k) {
    auto it = want.find(keys[k]);
    // A key missing from want is expected to be 0, except freq of an SMPS, which defaults to 33. A
    // mode that clears freq must therefore list it with the value 0.
    uint32_t v = it != want.end() ? it->second : (kind == PM_KIND_SMPS && keys[k] == "freq" ? 33u : 0u);
    EXPECT_EQ(row[3 * k], key_word(keys[k])) << where << " key " << keys[k];
    EXPECT_EQ(row[3 * k + 1], 4u) << where << " length of " << keys[k];
    EXPECT_EQ(row[3 * k + 2], v) << where << " " << keys[k];
  }
}

// An empty map: all zeros for an LDO or a clock, but still freq 33 for an SMPS.
const Kv kOffRow = {};
const Kv kLdoA12Dig = {{"swen", 1}, {"uv", 1800000}, {"ma", 100}, {"hr", 200}};
const Kv kLdoA6Core = {{"swen", 1}, {"pcmd", 16}, {"uv", 1800000}, {"ma", 1}, {"hr", 50}, {"bypa", 1}};
// Shared by kvt_core and kvt_core_clk, as is kA11 below, because both clients use the same two LDO
// tables.
const Regulator kA6 = {"/pmic/device/ldo/A/ldo6/vec", PM_KIND_LDO,
                       {kOffRow, kLdoA6Core, kLdoA6Core, kLdoA6Core, kOffRow, kOffRow}};
const Regulator kA11 = {"/pmic/device/ldo/A/ldo11/vec",
                        PM_KIND_LDO,
                        {kOffRow,
                         {{"swen", 1}, {"uv", 1325000}, {"ma", 1}, {"hr", 25}},
                         {{"swen", 1}, {"uv", 1325000}, {"ma", 1}, {"hr", 25}, {"bypa", 1}},
                         {{"swen", 1}, {"lsmd", 1}, {"uv", 1325000}, {"ma", 260}, {"hr", 25}, {"bypa", 1}},
                         {{"swen", 1}, {"uv", 1225000}, {"ma", 1}},
                         kOffRow}};
// Expected for three clients, hfpll1, pll_hf and pll_sr2, and reused as the source of the sleep
// set.
const Regulator kPll = {"/pmic/device/ldo/A/ldo12/vec",
                        PM_KIND_LDO,
                        {kOffRow, {{"swen", 1}, {"uv", 1800000}, {"ma", 50}, {"hr", 50}}}};
// The two PA clients expect the same modes on different regulators, ldo19 and ldo21.
const std::vector<Kv> kPaModes = {kOffRow,
                                  {{"swen", 1}, {"uv", 3000000}, {"ma", 1}},
                                  {{"swen", 1}, {"uv", 3300000}, {"ma", 1}},
                                  {{"swen", 1}, {"uv", 3000000}, {"ma", 515}},
                                  {{"swen", 1}, {"uv", 3300000}, {"ma", 515}},
                                  kOffRow};
// Leaves out swen and ma when they are off or 0, since expect_vector() reads a missing key as 0.
Kv corner(uint32_t corn, bool on, uint32_t ma = 0) {
  Kv kv = {{"corn", corn}};
  if (on) kv["swen"] = 1;
  if (ma) kv["ma"] = ma;
  return kv;
}
// Writes its zeros out instead of leaving them away; for these four keys the result is the same.
// freq is not given, so 33 is expected.
Kv smps_uv(uint32_t uv, uint32_t swen, uint32_t ssmd = 0, uint32_t ma = 0) {
  return {{"uv", uv}, {"swen", swen}, {"ssmd", ssmd}, {"ma", ma}};
}

// The clients stand in the order of pm_pwrx_a_clients, because the test pairs them by index. The
// static is built on the first call, and the returned reference stays valid. In clk_regime_dig the
// last smps1 mode lists freq 0, since that table row clears the default of 33.
const std::vector<ClientRow>& pwrx_a_clients() {
  static const std::vector<ClientRow> rows = {
      {"/pmic/client/clk_regime_dig",
       6,
       {{"/pmic/device/ldo/A/ldo12/vec", PM_KIND_LDO,
         {kOffRow, kOffRow, kLdoA12Dig, kLdoA12Dig, kLdoA12Dig, kLdoA12Dig, kOffRow}},
        {"/pmic/device/smps/B/smps1/vec",
         PM_KIND_SMPS,
         {smps_uv(670000, 0), smps_uv(670000, 0), smps_uv(950000, 1, 0, 100), smps_uv(950000, 1, 0, 100),
          smps_uv(1050000, 1, 0, 100), smps_uv(1050000, 1, 0, 100), {{"freq", 0}}}},
        {"/pmic/device/smps/B/smps2/vec",
         PM_KIND_SMPS,
         {corner(1, false), corner(1, false), corner(3, true, 100), corner(4, true, 100), corner(5, true, 100),
          corner(6, true, 100), corner(0, false)}}}},
      {"/pmic/client/hfpll1", 1, {kPll}},
      {"/pmic/client/pll_hf", 1, {kPll}},
      {"/pmic/client/pll_sr2", 1, {kPll}},
      {"/pmic/client/rail_cx",
       6,
       {{"/pmic/device/smps/B/smps2/vec",
         PM_KIND_SMPS,
         {kOffRow, corner(1, true), corner(2, true), corner(3, true), corner(4, true), corner(5, true),
          corner(6, true)}}}},
      {"/pmic/client/rail_mx",
       6,
       {{"/pmic/device/smps/B/smps1/vec",
         PM_KIND_SMPS,
         {smps_uv(670000, 1), smps_uv(670000, 1), smps_uv(950000, 1), smps_uv(950000, 1), smps_uv(950000, 1),
          smps_uv(1050000, 1, 2), smps_uv(1050000, 1, 2)}}}},
      {"/pmic/client/kvt_core", 5, {kA6, kA11}},
      {"/pmic/client/kvt_core_clk",
       5,
       {{"/pmic/device/clk/A/clk6/vec", PM_KIND_CLK, {kOffRow, kOffRow, kOffRow, {{"swen", 1}}, kOffRow, kOffRow}},
        kA6,
        kA11}},
      {"/pmic/client/kvt_pa", 5, {{"/pmic/device/ldo/A/ldo19/vec", PM_KIND_LDO, kPaModes}}},
      {"/pmic/client/kvt_pa_2", 5, {{"/pmic/device/ldo/A/ldo21/vec", PM_KIND_LDO, kPaModes}}},
      {"/pmic/client/rail_mss",
       6,
       {{"/pmic/device/smps/B/smps1/vec",
         PM_KIND_SMPS,
         {kOffRow, smps_uv(500000, 1), smps_uv(700000, 1), smps_uv(812500, 1), smps_uv(900000, 1),
          smps_uv(987500, 1), smps_uv(1050000, 1)}},
        {"/pmic/device/smps/B/smps3/vec", PM_KIND_SMPS, {}}}},
  };
  return rows;
}

// Looks up a structure property of a named configuration. It returns a value, which rules out
// ASSERT, so a failed lookup is recorded and the function goes on to return.
const void* pmic_struct(const char* config, const char* name) {
  DALSYSPropertyHandle h;
  EXPECT_EQ(DALSYS_GetDALPropertyHandleStr(config, &h), DAL_SUCCESS) << config;
  DALSYSPropertyVar v = {};
  EXPECT_EQ(DALSYS_GetPropertyValue(&h, name, 0, &v), DAL_SUCCESS) << config << " " << name;
  return v.Val.pStruct;
}

// Walks the client array and compares names, limits, dependencies and each mode row of each table
// with the rows above.
FW_TEST(DalProps, PmicClientResourcesCarryTheirModeVectors) {
  boot_kernel(chip, [] {
    start_system_layer();
    DALSYSPropertyHandle h;
    ASSERT_EQ(DALSYS_GetDALPropertyHandleStr("/Keltro/pwrx_a", &h), DAL_SUCCESS);
    DALSYSPropertyVar v = {};
    ASSERT_EQ(DALSYS_GetPropertyValue(&h, "PAM_Num", 0, &v), DAL_SUCCESS);
    // The structure property carries no length, so the count is checked before the array is
    // indexed.
    EXPECT_EQ(v.Val.dwVal, 11u);
    const auto* got = static_cast<const pm_client_resource_desc*>(pmic_struct("/Keltro/pwrx_a", "PAM_Node_Rsr"));
    ASSERT_NE(got, nullptr);
    const auto& rows = pwrx_a_clients();
    ASSERT_EQ(rows.size(), 11u);
    for (size_t c = 0; c < rows.size(); ++c) {
      const ClientRow& want = rows[c];
      const pm_client_resource_desc& r = got[c];
      SCOPED_TRACE(want.name);
      EXPECT_STREQ(r.name, want.name);
      EXPECT_EQ(r.highest_mode, want.highest);
      EXPECT_NE(r.attributes & 0x2u, 0u);  // single client
      // Each regulator stands for two dependency entries with the same name, of client types 1024
      // and 5120.
      ASSERT_EQ(r.dependency_count, 2 * want.regs.size());
      // Counts the descriptors used so far, apart from i, because a regulator without a mode table
      // has none. rail_mss has two regulators and four dependencies but one table.
      uint32_t tables = 0;
      for (size_t i = 0; i < want.regs.size(); ++i) {
        const Regulator& reg = want.regs[i];
        EXPECT_STREQ(r.dependencies[2 * i].name, reg.name);
        EXPECT_EQ(r.dependencies[2 * i].client_type, 1024u);
        EXPECT_STREQ(r.dependencies[2 * i + 1].name, reg.name);
        EXPECT_EQ(r.dependencies[2 * i + 1].client_type, 5120u);
        if (reg.modes.empty()) continue;
        // Asserted before the descriptor is read, so a client with too few tables fails here and
        // not by reading past the array.
        ASSERT_LT(tables, r.descriptor_count);
        const pm_mode_table_desc& d = r.descriptors[tables++];
        EXPECT_EQ(d.kind, reg.kind) << reg.name;
        // Modes run from 0 to highest: clk_regime_dig has highest 6 and seven rows.
        ASSERT_EQ(reg.modes.size(), want.highest + 1);
        // Words per mode: three for each of the 9, 12 or 2 keys.
        const uint32_t words = reg.kind == PM_KIND_LDO ? 27 : reg.kind == PM_KIND_SMPS ? 36 : 6;
        // Mode m starts m rows into the flat table; mode 6 of an SMPS table begins at word 216.
        for (size_t m = 0; m < reg.modes.size(); ++m)
          expect_vector(d.table + m * words, reg.kind, reg.modes[m], std::string(reg.name) + " mode " + std::to_string(m));
      }
      // Catches extra descriptors that match no expected regulator.
      EXPECT_EQ(r.descriptor_count, tables);
    }
  });
  chip.run_until_idle();
}

// Covers the parts of the configuration that are not client resources, for both configurations
// where they exist in both.
FW_TEST(DalProps, PmicRemoteResourcesSleepSetAndGpioLayout) {
  boot_kernel(chip, [] {
    start_system_layer();
    struct Remote {
      const char* name;
      // Four letters and the terminator; key_word() packs them as the table stores them.
      const char type[5];
      uint32_t id;
    };
    // Configuration and property are joined with a colon, so one string both selects the list and
    // labels the failures.
    const std::vector<std::pair<const char*, std::vector<Remote>>> lists = {
        {"/Keltro/pwrx_a:RemoteLDORsrc",
         {{"/pmic/device/ldo/A/ldo6/vec", "ldoa", 6},
          {"/pmic/device/ldo/A/ldo11/vec", "ldoa", 11},
          {"/pmic/device/ldo/A/ldo12/vec", "ldoa", 12},
          {"/pmic/device/ldo/A/ldo19/vec", "ldoa", 19},
          {"/pmic/device/ldo/A/ldo21/vec", "ldoa", 21}}},
        {"/Keltro/pwrx_a:RemoteSMPSRsrc",
         {{"/pmic/device/smps/B/smps1/vec", "smpb", 1},
          {"/pmic/device/smps/B/smps2/vec", "smpb", 2},
          {"/pmic/device/smps/B/smps3/vec", "smpb", 3}}},
        {"/Keltro/pwrx_b:RemoteLDORsrc",
         {{"/pmic/device/ldo/A/ldo6/vec", "ldoa", 6},
          {"/pmic/device/ldo/A/ldo11/vec", "ldoa", 11},
          {"/pmic/device/ldo/A/ldo12/vec", "ldoa", 12},
          {"/pmic/device/ldo/A/ldo19/vec", "ldoa", 19}}},
        {"/Keltro/pwrx_b:RemoteSMPSRsrc",
         {{"/pmic/device/smps/A/smps1/vec", "smpa", 1},
          {"/pmic/device/smps/A/smps2/vec", "smpa", 2},
          {"/pmic/device/smps/A/smps6/vec", "smpa", 6}}},
    };
    for (const auto& [where, want] : lists) {
      const std::string s = where;
      // Splits at the first colon. The names on either side contain none themselves.
      const std::string config = s.substr(0, s.find(':')), prop = s.substr(s.find(':') + 1);
      const auto* l = static_cast<const pm_remote_list*>(pmic_struct(config.c_str(), prop.c_str()));
      ASSERT_NE(l, nullptr) << where;
      // Must hold before the loop, which indexes the entries by the expected size.
      ASSERT_EQ(l->count, want.size()) << where;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_STREQ(l->entries[i].name, want[i].name) << where;
        EXPECT_EQ(l->entries[i].type, key_word(want[i].type)) << where << " " << i;
        EXPECT_EQ(l->entries[i].id, want[i].id) << where << " " << i;
      }
    }
    // The second client; the next line confirms that it is hfpll1. Moving the clients in the table
    // would need a new offset here.
    const auto* hfpll1 = static_cast<const pm_client_resource_desc*>(pmic_struct("/Keltro/pwrx_a", "PAM_Node_Rsr")) + 1;
    ASSERT_STREQ(hfpll1->name, "/pmic/client/hfpll1");
    for (const char* config : {"/Keltro/pwrx_a", "/Keltro/pwrx_b"}) {
      SCOPED_TRACE(config);
      const auto* sleep = static_cast<const pm_sleep_set_list*>(pmic_struct(config, "SleepSetCfg"));
      ASSERT_NE(sleep, nullptr);
      ASSERT_EQ(sleep->count, 1u);
      const pm_sleep_set_entry& e = sleep->entries[0];
      // Compares addresses, not contents: the sleep set must refer to the PLL clients' own table,
      // so that a copy would fail.
      EXPECT_EQ(e.table, hfpll1->descriptors[0].table);
      EXPECT_EQ(e.sent, 0u);  // still to be posted
      EXPECT_EQ(e.type, key_word("ldoa"));
      EXPECT_EQ(e.id, 12u);
      EXPECT_EQ(e.mode, 0u);
      // An LDO row has 27 words, and with mode 0 the offset is 0. The row must have all values at
      // 0, which includes swen.
      expect_vector(e.table + 27 * e.mode, PM_KIND_LDO, kOffRow, "sleep set");
      const auto* common = static_cast<const pm_gpio_common_config*>(pmic_struct(config, "GPIOCommonConfig_V6_VariantCommon"));
      ASSERT_NE(common, nullptr);
      EXPECT_EQ(common->base, 0xC000u);
      EXPECT_EQ(common->pins, 36u);
      const auto* regs = static_cast<const pm_gpio_reg_config*>(pmic_struct(config, "GPIORegConfig_V6_VariantCommon"));
      ASSERT_NE(regs, nullptr);
      const uint8_t want[7] = {0x08, 0x40, 0x42, 0x43, 0x45, 0x41, 0x46};
      // Reads the registers by field name, so two values swapped in the positional initialiser are
      // found.
      const uint8_t have[7] = {regs->status, regs->mode,   regs->pull,  regs->input,
                               regs->output, regs->voltage_source, regs->enable};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(have[i], want[i]) << "register " << i;
    }
  });
  chip.run_until_idle();
}

// The blob's header and its inline byte record, word by word.
// The test string devices: every value of their word and byte sequences, the
// texts, and "Hello"'s 33 words that tell it from "HelmN" (same name hash).
FW_TEST(DalProps, TestStringDevicesHoldTheirValues) {
  // Uses the image's name lookup, with names of one to 40 characters and names made of digits or
  // punctuation.
  boot_kernel(chip, [] {
    start_system_layer();
    const std::vector<uint32_t> s16 = {0, 5, 10, 12, 13, 40, 20000, 20000, 512, 3623, 859, 365, 1325, 4567, 95123, 8565};
    const std::vector<uint32_t> hello = {0, 5, 10, 12, 13, 40, 0, 5, 10, 12, 13, 40, 11, 12, 13, 45, 45,
                                         1, 0, 2, 3, 1, 5, 6, 8, 9, 2, 2, 32, 15, 14, 12, 13};
    // The expected values are written out again here. HelmN and Hello have the same property name
    // but different data, so returning the wrong device of the pair would show.
    const struct {
      const char* device;
      const char* prop;
      std::vector<uint32_t> words;
    } word_rows[] = {
        {"Test", "test_Name1", s16},
        {"Testcase2_inputs", "test_Name1", {0, 5, 10}},
        {"012345678", "ADC_INPUT_I_BATTERY", s16},
        {"abcdefghijklmnopqrstuvwxyz", "ADC_INPUT_I_BATTERY", s16},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ADC_INPUT_I_BATTERY", s16},
        {"%!#$*+-./:;=?@[]^_`{|}~", "ADC_INPUT_I_BATTERY", s16},
        {"A", "test_ADC_INPUT_I_BATTERY", s16},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "test_ADC_INPUT_I_BATTERY", s16},
        {"HelmN", "ADC_INPUT_I_BATTERY", s16},
        {"Hello", "ADC_INPUT_I_BATTERY", hello},
    };
    for (const auto& r : word_rows) {
      DALSYSPropertyHandle h;
      ASSERT_EQ(DALSYS_GetDALPropertyHandleStr(r.device, &h), DAL_SUCCESS) << r.device;
      DALSYSPropertyVar v = {};
      ASSERT_EQ(DALSYS_GetPropertyValue(&h, r.prop, 0, &v), DAL_SUCCESS) << r.device;
      // This is where HelmN and Hello differ first, 16 words against 33. It also has to hold
      // before the vector is built from the pointer and the length.
      ASSERT_EQ(v.dwLen, r.words.size()) << r.device;
      EXPECT_EQ(std::vector<uint32_t>(v.Val.pdwVal, v.Val.pdwVal + v.dwLen), r.words) << r.device;
    }
    // The same seven bytes twice, 14 in all.
    const std::vector<uint8_t> twice = {0x23, 0x24, 0x25, 0x26, 0x15, 0x08, 0x10,
                                        0x23, 0x24, 0x25, 0x26, 0x15, 0x08, 0x10};
    const struct {
      const char* device;
      std::vector<uint8_t> bytes;
      const char* text;
    } rows[] = {{"Test", twice, "kvt_test1"}, {"Testcase2_inputs", {0x23, 0x24, 0x25}, "kvt_tst2"}};
    for (const auto& r : rows) {
      DALSYSPropertyHandle h;
      ASSERT_EQ(DALSYS_GetDALPropertyHandleStr(r.device, &h), DAL_SUCCESS) << r.device;
      DALSYSPropertyVar v = {};
      ASSERT_EQ(DALSYS_GetPropertyValue(&h, "test_Name2", 0, &v), DAL_SUCCESS) << r.device;
      // For a byte sequence the length counts bytes, unlike the word sequences above.
      ASSERT_EQ(v.dwLen, r.bytes.size()) << r.device;
      EXPECT_EQ(std::vector<uint8_t>(v.Val.pbVal, v.Val.pbVal + v.dwLen), r.bytes) << r.device;
      ASSERT_EQ(DALSYS_GetPropertyValue(&h, "test_Name3", 0, &v), DAL_SUCCESS) << r.device;
      EXPECT_STREQ(v.Val.pszVal, r.text) << r.device;
      ASSERT_EQ(DALSYS_GetPropertyValue(&h, "test_Name4", 0, &v), DAL_SUCCESS) << r.device;
      EXPECT_EQ(v.Val.dwVal, 16u) << r.device;
    }
  });
  chip.run_until_idle();
}

// Fixes the binary format itself, which the lookups above test only through their results. The
// offsets hold for a blob with one device.
TEST(DalPropsBlob, LayoutIsLittleEndianWithPaddedInlineBytes) {
  const DalPropDef p[] = {DalPropInlineBytes("A", kThree), DalPropU32Id(3, 0x01020304)};
  const DalPropDeviceDef d[] = {DalPropDevice(0x02000500, p)};
  DalPropBlob b = dal_props_encode(d, 1);
  // Puts a word together byte by byte, so the result depends neither on the host's byte order nor
  // on alignment.
  auto w = [&](uint32_t at) {
    return uint32_t{b.bytes[at]} | uint32_t{b.bytes[at + 1]} << 8 |
           uint32_t{b.bytes[at + 2]} << 16 | uint32_t{b.bytes[at + 3]} << 24;
  };
  // The first word is the size of the whole blob.
  EXPECT_EQ(w(0), b.bytes.size());
  EXPECT_EQ(w(20), 1u);
  EXPECT_EQ(w(24), 0x02000500u);
  const uint32_t list = w(28);
  // The device entry takes words 24 and 28, its id and the offset of its list, so the list follows
  // at 32.
  EXPECT_EQ(list, 32u);
  EXPECT_EQ(w(list), 0x08u);     // inline bytes, named
  EXPECT_EQ(w(list + 4), 0u);    // name offset
  EXPECT_EQ(b.bytes[list + 8], 2u);  // count byte: three bytes follow
  EXPECT_EQ(b.bytes[list + 11], 9u);
  // Type in the low bits and id from bit 22 up: type 2 with id 3 is 0x00C00002. The record before
  // it has two header words, the count byte and three bytes, 12 in total.
  EXPECT_EQ(w(list + 12), 0x02u | 3u << 22);  // padded to the next word
  EXPECT_EQ(w(list + 16), 0x01020304u);
  EXPECT_EQ(w(list + 20), DALPROP_END_OF_PROPS);
  // Two records of 12 and 8 bytes and the end marker of 4 make 24, so the names begin at 56.
  EXPECT_EQ(w(4), list + 24);  // the name section follows
}

}  // namespace
