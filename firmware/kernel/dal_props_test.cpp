#include <gtest/gtest.h>

#include <string>

#include "dal_device_internal.h"
#include "dal_props.h"
#include "dal_props_build.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

using namespace kernel_test;
using dalsys_test::last_log;
using dalsys_test::start_system_layer;

namespace {

const uint8_t kThree[] = {7, 8, 9};
const uint8_t kBytes[] = {1, 2};
const uint32_t kWords[] = {10, 20, 30};
const int kStructA = 1;
const void* const kStructs[] = {nullptr, &kStructA};

const DalPropDef kGlobal[] = {DalPropU32("Shared", 77), DalPropU32Id(5, 55)};
const DalPropDef kDev[] = {
    DalPropInlineBytes("Inline", kThree),  // count byte 2, three bytes, then padding
    DalPropU32("Base", 0xfb000000),
    DalPropU32Id(9, 0x99),
    DalPropString("Label", "uart"),
    DalPropWords("Table", kWords),
    DalPropBytes("Pins", kBytes),
    DalPropStruct("Config", 1),
};
const DalPropDef kEmpty[] = {DalPropU32Id(1023, 1)};
const DalPropDef kNamed[] = {DalPropU32("Rate", 9600)};
const DalPropDeviceDef kDevices[] = {
    DalPropDevice(0x02000300, kDev),
    DalPropDevice(0, kGlobal),
    DalPropNamedDevice("Serial", kNamed),
    {0x02000301, nullptr, kEmpty, 0},  // only the end marker
};

StringDevice kNames[] = {{"Serial", DAL_StringDeviceHash("Serial"), 0, nullptr, 0, nullptr}};
const StringDeviceTable kNameTable = {1, kNames};

DalPropBlob g_blob;
DALProps g_root;

void install() {
  start_system_layer();
  g_blob = dal_props_encode(kDevices, 4);
  kNames[0].dwOffset = g_blob.named_offsets[2];
  g_root = {g_blob.bytes.data(), kStructs};
  dal_props_install(&g_root);
  dal_set_driver_tables(nullptr, &kNameTable);
}

DALSYSPropertyVar get(DALDEVICEID dev, const char* name, uint32_t id, DALResult want = DAL_SUCCESS) {
  DALSYSPropertyHandle h;
  EXPECT_EQ(DALSYS_GetDALPropertyHandle(dev, &h), DAL_SUCCESS);
  DALSYSPropertyVar v = {};
  EXPECT_EQ(DALSYS_GetPropertyValue(&h, name, id, &v), want) << (name ? name : "") << id;
  return v;
}

FW_TEST(DalProps, TypedValuesByNameAndById) {
  boot_kernel(chip, [] {
    install();
    DALSYSPropertyVar v = get(0x02000300, "Base", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_UINT32);
    EXPECT_EQ(v.dwLen, 4u);
    EXPECT_EQ(v.Val.dwVal, 0xfb000000u);
    v = get(0x02000300, "Inline", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_BYTE_PTR);
    ASSERT_EQ(v.dwLen, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Val.pbVal), 3), "\x07\x08\x09");
    v = get(0x02000300, nullptr, 9);  // after the padded inline bytes
    EXPECT_EQ(v.Val.dwVal, 0x99u);
    v = get(0x02000300, "Label", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_STR_PTR);
    EXPECT_EQ(v.dwLen, 4u);
    EXPECT_STREQ(v.Val.pszVal, "uart");
    v = get(0x02000300, "Table", 0);
    EXPECT_EQ(v.dwType, DALSYS_PROP_TYPE_UINT32_PTR);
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
    EXPECT_EQ(last_log(), "DALSYS_GetPropertyValue: Property not found- pszName: dwId:0x1");
  });
  chip.run_until_idle();
}

FW_TEST(DalProps, MissingPropertiesFallBackToDeviceZero) {
  boot_kernel(chip, [] {
    install();
    EXPECT_EQ(get(0x02000300, "Shared", 0).Val.dwVal, 77u);
    EXPECT_EQ(get(0x02000300, nullptr, 5).Val.dwVal, 55u);
    EXPECT_EQ(get(0x02000301, "Shared", 0).Val.dwVal, 77u);
    get(0x02000301, "Base", 0, DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_GetPropertyValue: Property not found- pszName:Base dwId:0x0");
    // A named device.
    DALSYSPropertyHandle h;
    ASSERT_EQ(DALSYS_GetDALPropertyHandleStr("Serial", &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    ASSERT_EQ(DALSYS_GetPropertyValue(&h, "Rate", 0, &v), DAL_SUCCESS);
    EXPECT_EQ(v.Val.dwVal, 9600u);
    EXPECT_EQ(DALSYS_GetDALPropertyHandleStr("Parallel", &h), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_GetDALPropertyHandleStr: Failed for pszDevName:Parallel");
    EXPECT_EQ(DALSYS_GetDALPropertyHandle(0x02000302, &h), DAL_ERROR);
    EXPECT_EQ(h.pBlob, nullptr);
    EXPECT_EQ(last_log(), "DALSYS_GetDALPropertyHandle: Failed- DeviceId:0x2000302");
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "Shared", 0, &v), DAL_ERROR);  // the empty handle
  });
  chip.run_until_idle();
}

FW_TEST(DalProps, UnknownStoredTypeEndsTheWalk) {
  boot_kernel(chip, [] {
    start_system_layer();
    const DalPropDef odd[] = {{"Odd", 0, 0x33, 0, nullptr, 0}, DalPropU32("After", 1)};
    const DalPropDeviceDef devs[] = {DalPropDevice(0x02000400, odd)};
    static DalPropBlob blob;
    blob = dal_props_encode(devs, 1);
    static DALProps root;
    root = {blob.bytes.data(), nullptr};
    dal_props_install(&root);
    DALSYSPropertyHandle h;
    ASSERT_EQ(DALSYS_GetDALPropertyHandle(0x02000400, &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "After", 0, &v), DAL_ERROR);
    EXPECT_EQ(last_log().rfind("DALSYS_GetPropertyValue: Unknown prop value- pPropVar:0x", 0), 0u);
    EXPECT_EQ(DALSYS_GetPropertyValue(&h, "Odd", 0, &v), DAL_ERROR);
    EXPECT_EQ(last_log().rfind("DALSYS_GetPropertyValue: Unknown type- pPropVar:0x", 0), 0u);
  });
  chip.run_until_idle();
}

// A 4-byte inline array (count byte 3) fills five bytes and pads to the next word.
FW_TEST(DalProps, RecordsAfterAWholeWordOfInlineBytes) {
  boot_kernel(chip, [] {
    start_system_layer();
    static const uint8_t four[] = {1, 2, 3, 4};
    const DalPropDef p[] = {DalPropInlineBytes("Four", four), DalPropU32Id(4, 0x44),
                            DalPropU32("After", 0x45)};
    const DalPropDeviceDef devs[] = {DalPropDevice(0x02000401, p)};
    static DalPropBlob blob;
    blob = dal_props_encode(devs, 1);
    static DALProps root;
    root = {blob.bytes.data(), nullptr};
    dal_props_install(&root);
    EXPECT_EQ(get(0x02000401, nullptr, 4).Val.dwVal, 0x44u);
    EXPECT_EQ(get(0x02000401, "After", 0).Val.dwVal, 0x45u);
    DALSYSPropertyVar v = get(0x02000401, "Four", 0);
    ASSERT_EQ(v.dwLen, 4u);
    EXPECT_EQ(v.Val.pbVal[3], 4u);
  });
  chip.run_until_idle();
}

FW_TEST(DalProps, ImageDirectoryHoldsTheSystemLayerSettings) {
  boot_kernel(chip, [] {
    start_system_layer();
    EXPECT_EQ(get(0, "DalEnv", 0).Val.dwVal, 0x20000001u);
    EXPECT_EQ(get(0, "GlbCtxtHWMutexNumber", 0).Val.dwVal, 9u);
    EXPECT_EQ(get(0, "NumSysWorkLoops", 0).Val.dwVal, 0u);
    EXPECT_EQ(get(0x0200009b, "SystemTimer", 0).Val.dwVal, 0x02000151u);
    uint32_t family = 0, version = 0;
    DALSYS_GetTargetCfg(&family, &version);
    EXPECT_EQ(family, 32u);
    EXPECT_EQ(version, 0x00010000u);
    DALSYS_GetTargetCfg(nullptr, nullptr);
    DALSYSPropertyHandle h;
    ASSERT_EQ(DALSYS_GetDALPropertyHandleStr("SystemTimer", &h), DAL_SUCCESS);
    DALSYSPropertyVar v;
    ASSERT_EQ(DALSYS_GetPropertyValue(&h, "KTIMER_OFFSET", 0, &v), DAL_SUCCESS);
    EXPECT_EQ(v.Val.dwVal, 0x212000u);
  });
  chip.run_until_idle();
}

// The blob's header and its inline byte record, word by word.
TEST(DalPropsBlob, LayoutIsLittleEndianWithPaddedInlineBytes) {
  const DalPropDef p[] = {DalPropInlineBytes("A", kThree), DalPropU32Id(3, 0x01020304)};
  const DalPropDeviceDef d[] = {DalPropDevice(0x02000500, p)};
  DalPropBlob b = dal_props_encode(d, 1);
  auto w = [&](uint32_t at) {
    return uint32_t{b.bytes[at]} | uint32_t{b.bytes[at + 1]} << 8 |
           uint32_t{b.bytes[at + 2]} << 16 | uint32_t{b.bytes[at + 3]} << 24;
  };
  EXPECT_EQ(w(0), b.bytes.size());
  EXPECT_EQ(w(20), 1u);
  EXPECT_EQ(w(24), 0x02000500u);
  const uint32_t list = w(28);
  EXPECT_EQ(list, 32u);
  EXPECT_EQ(w(list), 0x08u);     // inline bytes, named
  EXPECT_EQ(w(list + 4), 0u);    // name offset
  EXPECT_EQ(b.bytes[list + 8], 2u);  // count byte: three bytes follow
  EXPECT_EQ(b.bytes[list + 11], 9u);
  EXPECT_EQ(w(list + 12), 0x02u | 3u << 22);  // padded to the next word
  EXPECT_EQ(w(list + 16), 0x01020304u);
  EXPECT_EQ(w(list + 20), DALPROP_END_OF_PROPS);
  EXPECT_EQ(w(4), list + 24);  // the name section follows
}

}  // namespace
