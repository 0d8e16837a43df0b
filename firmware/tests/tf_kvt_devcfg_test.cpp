// The device-configuration suite from the diag host on a full boot, against the
// test string devices of the image's device configuration.
#include <gtest/gtest.h>

#include "dal_device.h"
#include "firmware_test.h"
#include "tf_kvt_shared.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

const char* const kS16 = "0 5 10 12 13 40 20000 20000 512 3623 859 365 1325 4567 95123 8565";
const char* const kCheck = "[KVT]StringUint32DevicePropTest";

void add_devcfg(Suite& s) {
  const size_t before = s.names().size();
  ASSERT_EQ(0u, s.run("[KVT]systemfeaturesInitTest", {"devcfg"}).result);
  ASSERT_EQ(before + 7, s.names().size());
}

FW_TEST(TfKvtDevcfg, PropertyChecks) {
  Suite s(chip);
  add_devcfg(s);
  const std::string s15 = std::string(kS16).substr(0, std::string(kS16).rfind(' '));
  kvt_test::run_rows(
      s, {
             {kCheck, {"Test", "test_Name1", "DALPROP_ATTR_TYPE_UINT32_SEQ_PTR", "16", kS16}, 0,
              {"****String Device****", "Property Type[3/5]: \tOK", "Property Values[5/5]: \tOK"}},
             {kCheck, {"Test", "test_Name1", "DALPROP_ATTR_TYPE_UINT32_SEQ_PTR", "15", s15}, 1,
              {"Property Type[3/5]: \tOK",
               "The Property Length does not match:\n\tThe Property Length Received :16 \n\tThe Property Length "
               "Expected:15"}},
             {kCheck, {"Test", "test_Name4", "DALPROP_ATTR_TYPE_UINT32", "4", "0x10"}, 0, {}},
             {kCheck, {"Test", "test_Name4", "DALPROP_ATTR_TYPE_UINT32", "4", "17"}, 1,
              {"The Property Value Received:16 \n\tThe Property Value Expected:17"}},
             {kCheck, {"Test", "test_Name3", "DALPROP_ATTR_TYPE_STRING_PTR", "9", "kvt_test1"}, 0, {}},
             {kCheck, {"Testcase2_inputs", "test_Name3", "DALPROP_ATTR_TYPE_STRING_PTR", "8", "kvt_tst2"}, 0, {}},
             {kCheck, {"Test", "test_Name2", "DALPROP_ATTR_TYPE_BYTE_SEQ_PTR", "14",
                       "0x23 0x24 0x25 0x26 0x15 0x08 0x10 0x23 0x24 0x25 0x26 0x15 0x08 0x10"},
              0, {}},
             {kCheck, {"Testcase2_inputs", "test_Name1", "DALPROP_ATTR_TYPE_BYTE_SEQ_PTR", "3", "0 5 10"}, 1,
              {"The Property Type does not match:"}},
             {kCheck, {"Test", "test_Name1", "0", "", ""}, 0,
              {"The Property Type Received :DALPROP_ATTR_TYPE_UINT32_SEQ_PTR", "\t\t16:8565"}},
             {kCheck, {"HelmN", "ADC_INPUT_I_BATTERY", "DALPROP_ATTR_TYPE_UINT32_SEQ_PTR", "16", kS16}, 0, {}},
             {kCheck, {"Hello", "ADC_INPUT_I_BATTERY", "0", "", ""}, 0, {" The Property Length Received:\t33"}},
             {kCheck, {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "test_ADC_INPUT_I_BATTERY", "0", "", ""}, 0, {}},
             {kCheck, {"%!#$*+-./:;=?@[]^_`{|}~", "ADC_INPUT_I_BATTERY", "0", "", ""}, 0, {}},
             {kCheck, {"0x0200008c", "test_Name1", "0", "", ""}, 1, {"****uint32 Device****"}},
             {kCheck, {"Nowhere", "x", "0", "", ""}, 1, {"Could not find the String Device: Nowhere"}},
             {kCheck, {"0x7777", "x", "0", "", ""}, 1, {"Could not find the uint32 Device: 7777"}},
             {kCheck, {"NULL", "x", "0", "", ""}, 1, {"Could not have NULL pointer"}},
             {"[KVT]StringUint32DevicePropNegTest", {"NULL", "x", "0", "", ""}, 0, {}},
             {"[KVT]StringUint32DevicePropNegTest", {"Test"}, 0, {"[KVT]Number of input parameters incorrect: exp 5 got 1"}},
             {kCheck, {"Test"}, 2, {}},
             {"[KVT]StringUint32DevicePropertyDisplay", {"HelmN", "ADC_INPUT_I_BATTERY"}, 0,
              {" The Property Length Received:\t16"}},
             {"[KVT]StringUint32DevicePropertyDisplay", {"HelmN"}, 2,
              {"[KVT]Number of input parameters incorrect: exp 2 got 1"}},
         });
}

FW_TEST(TfKvtDevcfg, AttachChecksFreeEveryClient) {
  Suite s(chip);
  add_devcfg(s);
  kvt_test::run_rows(s, {
                            {"[KVT]StringDeviceAttachTest", {"1000", "test/dev/dalstr1/1", ""}, 0,
                             {"****String Device[test/dev/dalstr1/1]: ****\nNumber of Handles: 0\nNumber of Tries : 1000"}},
                            {"[KVT]StringDeviceAttachTest", {"5", "test/dev/dalstr2/2", "L"}, 0, {}},
                            {"[KVT]StringDeviceAttachTest", {"0", "Nowhere", ""}, 0, {}},
                            {"[KVT]StringDeviceAttachTest", {"1", "Nowhere", "l"}, 1, {"Error: Attach:[Nowhere] "}},
                            {"[KVT]StringDeviceAttachTest", {"1", "0x02000003", ""}, 2, {"Uint32 Devices are not supported."}},
                            {"[KVT]StringDeviceAttachTest", {"1", "NULL", ""}, 1, {"Could not have NULL pointer"}},
                            {"[KVT]StringDeviceAttachNegTest", {"1", "NULL", ""}, 0, {}},
                        });
  uint32_t left = 1;
  s.tool.host.component([&] { left = tf_kvt_string_clients(); });
  EXPECT_EQ(0u, left);
}

// Three device contexts per driver: a fourth name waits for one to be released;
// the copy operation gives each device's own name.
FW_TEST(TfKvtDevcfg, StringDriverHoldsThreeDevices) {
  Suite s(chip);
  s.tool.host.component([] {
    DalDeviceHandle* h[3] = {};
    const char* names[3] = {"test/dev/dalstr1/1", "test/dev/dalstr1/2", "test/dev/dalstr1/3"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DAL_SUCCESS, DAL_StringDeviceAttach(names[i], &h[i])) << names[i];
    DalDeviceHandle* again = nullptr;
    EXPECT_EQ(DAL_SUCCESS, DAL_StringDeviceAttach(names[1], &again));  // a held name joins its device
    DalDeviceHandle* fourth = nullptr;
    EXPECT_NE(DAL_SUCCESS, DAL_StringDeviceAttach("Test", &fourth));
    EXPECT_EQ(nullptr, fourth);
    char name[41];
    ASSERT_EQ(DAL_SUCCESS, tf_kvt_string_copy_name(again, name));
    EXPECT_STREQ(names[1], name);
    DAL_DeviceDetach(again);
    DAL_DeviceDetach(h[0]);
    ASSERT_EQ(DAL_SUCCESS, DAL_StringDeviceAttach("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", &fourth));
    ASSERT_EQ(DAL_SUCCESS, tf_kvt_string_copy_name(fourth, name));
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", name);
    DAL_DeviceDetach(fourth);
    DAL_DeviceDetach(h[1]);
    DAL_DeviceDetach(h[2]);
    // Another driver's devices are its own.
    DalDeviceHandle* other = nullptr;
    EXPECT_EQ(DAL_SUCCESS, DAL_StringDeviceAttach("test/dev/dalstr3/2", &other));
    DAL_DeviceDetach(other);
    EXPECT_EQ(0u, tf_kvt_string_clients());
  });
}

FW_TEST(TfKvtDevcfg, TimingTestsTakeOneTo49999Tries) {
  Suite s(chip);
  add_devcfg(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]StringUint32DevicePropPerfTest", {"49999", "Test", "test_Name4"}, 0,
              {"successfully get the handle for 49999 tries.", "successfully get the property for 49999 tries."}},
             {"[KVT]StringUint32DevicePropPerfTest", {"0", "Test", "test_Name4"}, 2,
              {"[KVT]Number of try parameters needs to be greater than zero and less than 50000"}},
             {"[KVT]StringUint32DevicePropPerfTest", {"50000", "Test", "test_Name4"}, 2, {}},
             {"[KVT]StringUint32DevicePropPerfTest", {"3", "0x0200008c", "instance"}, 0, {}},
             {"[KVT]StringUint32DevicePropPerfTest", {"3", "Nowhere", "x"}, 0, {"fail getting the handle for 3 tries."}},
             {"[KVT]StringDeviceAttachPerfTest", {"49999", "test/dev/dalstr3/1"}, 0,
              {"TICKES to successfully Attach and Detach for 49999 tries."}},
             {"[KVT]StringDeviceAttachPerfTest", {"50000", "test/dev/dalstr3/1"}, 2,
              {"[KVT]Number of try parameters needs to be greater than zero or less than 50000"}},
             {"[KVT]StringDeviceAttachPerfTest", {"0", "test/dev/dalstr3/1"}, 2, {}},
             {"[KVT]StringDeviceAttachPerfTest", {"2", "0x2"}, 2, {"[KVT]uint32 Devices are not supported"}},
             {"[KVT]StringDeviceAttachPerfTest", {"2", "Nowhere"}, 2, {"[KVT]The Device does not exist"}},
         });
}

}  // namespace
