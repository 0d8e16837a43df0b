// The kernel driver-layer suite from the diag host on a full boot: each row a
// test, its arguments, its result and the lines that show what it did.
#include <gtest/gtest.h>

#include "chip_io.h"
#include "firmware_test.h"
#include "tf_suite_seams.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_dal(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]DalInitTest", {"all"}).result); }

FW_TEST(TfKvtDal, SyncHeapCacheAndMapTests) {
  Suite s(chip);
  add_dal(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]TestDalsysSync", {"0", "16"}, 0, {"[KVT]TestDalsysSyncTest start", "[KVT]TestDalsysSyncTest end"}},
             {"[KVT]TestDalsysSync", {"1", "128"}, 0, {}},
             {"[KVT]TestDalsysSync", {"0", "17"}, 2, {"[KVT]Bad Param on Sync Type is entered"}},
             {"[KVT]TestDalsysSync", {"0"}, 2, {"[KVT]#of input parameters incorrect: exp 2, got 1"}},
             {"[KVT]TestDalsysMalloc", {"0", "4096"}, 0, {}},
             {"[KVT]TestDalsysMalloc", {"0", "4097"}, 2, {"[KVT]assume size of memory to alloc should be less than 4k"}},
             {"[KVT]TestDalsysMemObjs1", {"64"}, 0, {}},
             {"[KVT]TestDalsysCache", {"4", "0x1000", "64"}, 1, {"DALSYS_CacheCommand bad cmd passed"}},
             {"[KVT]TestDalsysCache", {"x", "0x1000", "64"}, 2, {"Invalid parameter cmd"}},
             {"[KVT]TestDalsysCache", {"1", "0x1000", "6z"}, 2, {"Invalid parameter Len"}},
             {"[KVT]TestVmm", {"0", "0", "0", "0", "4", "0", "4096", "0"}, 2, {}},
             {"[KVT]TestVmm", {"0xF0000000", "0", "0", "0", "4", "0", "4096", "0", "0"}, 0,
              {"[KVT]***Param List***", "Unmapped Virtual address test PASSED"}},
             {"[KVT]TestVmm", {"0xF0000000", "0", "0", "0", "4", "0", "4096", "9", "0"}, 2,
              {"Need to specify scenario"}},
             {"[KVT]TestVmm", {"0x1FFFFFFFF", "0", "0", "0", "4", "0", "4096", "0", "0"}, 2,
              {"[KVT]strtoul failed for VirtualAddr"}},
         });
  // The parameter list: one line for each of the nine parameters.
  const auto vmm = s.run("[KVT]TestVmm", {"0xF0000000", "0x1000", "3", "2", "4", "1", "4096", "0", "7"});
  EXPECT_EQ(0u, vmm.result) << vmm.all();
  size_t at = 0;
  while (at < vmm.lines.size() && vmm.lines[at].find("[KVT]***Param List***") == std::string::npos) ++at;
  ASSERT_LT(at + 9, vmm.lines.size()) << vmm.all();
  for (size_t i = 0; i < 9; ++i) {
    const std::string& l = vmm.lines[at + 1 + i];
    EXPECT_NE(l.find(" = "), std::string::npos) << i << ": " << l;
  }
  EXPECT_EQ(std::string::npos, vmm.lines[at + 10].find(" = ")) << vmm.lines[at + 10];
}

FW_TEST(TfKvtDal, EventTests) {
  Suite s(chip);
  add_dal(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]TestDalsysEvents1", {"0", "0"}, 0, {}},
             {"[KVT]TestDalsysEvents1", {"1", "0"}, 0, {}},
             {"[KVT]TestDalsysEvents2", {"0", "1000"}, 0, {}},
             {"[KVT]TestDalsysEvents2", {"1", "1000"}, 0, {}},
             {"[KVT]TestDalsysEvents3", {"0", "1000"}, 0, {}},
             {"[KVT]TestDalsysEvents4_Pyxa", {"0", "1000"}, 0, {}},
             {"[KVT]TestDalsysEvents5", {"0", "1000"}, 0, {}},
             {"[KVT]TestDalsysCallbackEvents", {"0", "0"}, 0, {}},
             {"[KVT]TestDalsysCallbackEvents", {"1", "0"}, 0, {}},
             {"[KVT]TestDalsysMultWaitL1", {"1000"}, 0, {}},
             {"[KVT]TestDalsysMultWaitL1", {"1k"}, 1, {"[KVT]string conversion failed 1k"}},
             {"[KVT]TestDalsysEventsNeg", {}, 0, {}},
             {"[KVT]TestDalsysEventsL1", {"2"}, 0, {}},
         });
}

FW_TEST(TfKvtDal, TimerEventsPassTwiceWithFiveCallbacksEach) {
  Suite s(chip);
  add_dal(s);
  for (int round = 0; round < 2; ++round) {
    const auto o = s.run("[KVT]TestDalsysTimerEvents", {"0", "1000"});
    EXPECT_EQ(0u, o.result) << round << "\n" << o.all();
    EXPECT_EQ(5u, o.count("In Event Timer Callbacks")) << round;
  }
}

FW_TEST(TfKvtDal, WorkloopAndSyncTests) {
  Suite s(chip);
  add_dal(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]TestDalsysWorkloop", {"0", "0"}, 0, {"[KVT]In Workloop1", "[KVT]In Workloop2"}},
             {"[KVT]TestDalsysWLEventsL1", {"2", "1", "0"}, 0, {"[KVT]In workloop 1", "End of TestDalsysWLEventsL1 Test"}},
             {"[KVT]TestDalsysWLEventsL1", {"1", "2", "1"}, 0, {"[KVT]In workloop 1"}},
             {"[KVT]TestDalsysWLEventsL1", {"1", "3", "0"}, 2, {"[KVT]Invalid paramater for Option"}},
             {"[KVT]TestDalsysCBEventsL2", {"2"}, 0,
              {"[KVT]Inside Callback Function 1", "[KVT]Inside Callback 2", "End of TestDalsysCBEventsL1"}},
             {"[KVT]TestDalsysSyncL1", {}, 0,
              {"[KVT]Starting DALSYS Sync L1 Tests", "[KVT]Enter workLoopSyncFcn1", "[KVT]Enter workLoopSyncFcn2",
               "[KVT]Exit workLoopSyncFcn1", "[KVT]Exit workLoopSyncFcn2"}},
             {"[KVT]TestDalsysSyncTryEnter", {}, 0,
              {"[KVT]SUCCESS!!...DALSYS_SyncTryEnter returned DAL_SYNC_ENTER_FAILED as"}},
         });
}

// Each of the sync test's workloop functions enters before it exits.
FW_TEST(TfKvtDal, SyncWorkloopFunctionsEnterBeforeTheyExit) {
  Suite s(chip);
  add_dal(s);
  const auto o = s.run("[KVT]TestDalsysSyncL1", {});
  EXPECT_EQ(0u, o.result) << o.all();
  for (const char* fn : {"workLoopSyncFcn1", "workLoopSyncFcn2"}) {
    int enter = -1, exit = -1;
    for (size_t i = 0; i < o.lines.size(); ++i) {
      if (o.lines[i].find(std::string("[KVT]Enter ") + fn) != std::string::npos) enter = static_cast<int>(i);
      if (o.lines[i].find(std::string("[KVT]Exit ") + fn) != std::string::npos) exit = static_cast<int>(i);
    }
    EXPECT_GE(enter, 0) << fn;
    EXPECT_LT(enter, exit) << fn << "\n" << o.all();
  }
}

FW_TEST(TfKvtDal, RegionTests) {
  Suite s(chip);
  add_dal(s);
  kvt_test::run_rows(s, {
                            {"[KVT]TestDalsysMemObjs2", {"1", "4096", "1"}, 0, {"[KVT]TestDalsysMemObjs2 complete"}},
                            {"[KVT]TestDalsysMemReg", {"1", "256"}, 0, {"[KVT]End of TestDalsysMemReg"}},
                            {"[KVT]TestDalsysMallocZero", {"0"}, 1, {"[KVT]Allocating zero bytes of memory"}},
                            {"[KVT]TestDalsysMallocZero", {"q"}, 2, {"Param Conversion not successful q"}},
                        });
}

// The buses list's counter read: the low-power image's entry count in CMEM.
FW_TEST(TfKvtDal, UbspCounterReadsTheCmemWord) {
  Suite s(chip);
  EXPECT_STREQ("[KVT]KeltroTest_Read_uBSP_Counter", tf_kvt_ubsp_counter_test.name);
  uint32_t result = 0xff;
  s.tool.host.component([&] {
    out_dword(0xFB28B03C, 7);
    result = reinterpret_cast<TF_TestFunction>(tf_kvt_ubsp_counter_test.function)(0, nullptr);
  });
  EXPECT_EQ(0u, result);
  kvt_test::Outcome o;
  o.lines = s.lines();
  EXPECT_TRUE(o.has("[KVT]###ubsp_enter_cnt=7###")) << o.all();
}

}  // namespace
