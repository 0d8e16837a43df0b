// The link manager's status, TDLS and IBSS indications and the routing of the
// power-save and PHY answers among the SLM-to-HAL ids.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "wconn_util.h"
#include "pm.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// An SLM-to-HAL message of `length` bytes (at least the header) with `body` at 8.
uint32_t slm(uint16_t id, std::vector<uint8_t> body, uint32_t length = 0) {
  if (!length) length = static_cast<uint32_t>(8 + body.size());
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(length, &mem);
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, length);
  m[0] = static_cast<uint8_t>(id);
  m[1] = static_cast<uint8_t>(id >> 8);
  m[2] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < body.size() && 8 + i < length; ++i) m[8 + i] = body[i];
  return halHandleSlmMsg(halGetMacContext(), m, length);
}

FW_TEST(HalSlmInd, StatusCodesGoToPowerSaveOrAreRefused) {
  Rig rig(chip);
  struct Case {
    uint32_t code;
    uint8_t argument;
    uint32_t result, wakes, args;
  } cases[] = {
      {1, 0, 0, 1, 0}, {2, 0, 0, 1, 0}, {9, 0, 0, 1, 0}, {10, 3, 0, 0, 1}, {15, 0, 0, 0, 0}, {7, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    pending_slm_handlers = {};
    uint32_t r = 9;
    rig.host.component([&] {
      r = slm(RWLANFW_FW2HOST_STATUS, {static_cast<uint8_t>(c.code), 0, 0, 0, c.argument, 0, 0, 0});
    });
    EXPECT_EQ(r, c.result) << c.code;
    EXPECT_EQ(pending_slm_handlers.wake_count, c.wakes) << c.code;
    EXPECT_EQ(pending_slm_handlers.status_arg_count, c.args) << c.code;
    if (c.wakes) {
      EXPECT_EQ(pending_slm_handlers.wake_codes[0], c.code);
    }
    if (c.args) {
      EXPECT_EQ(pending_slm_handlers.status_args[0], c.argument);
    }
  }
  EXPECT_TRUE(wlan_test::logged("Reason code 7 from FW not defined"));
}

FW_TEST(HalSlmInd, ShortIndicationsAreRefusedBeforeAnyFieldIsRead) {
  Rig rig(chip);
  // With WLAN down the core would power-collapse between the steps; an internal
  // active vote keeps it up, as the step-by-step checks expect.
  rig.host.component([] { pm_vote_power_mode(0x30000003, 0xFFFF); });
  pending_slm_handlers = {};
  uint32_t r[3] = {};
  rig.host.component([&] {
    r[0] = slm(RWLANFW_FW2HOST_STATUS, {10, 0, 0, 0}, 12);  // the argument byte is missing
    r[1] = slm(RWLANFW_FW2HOST_TDLS_IND, {1, 0}, 10);
    r[2] = slm(RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND, {}, 8);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(pending_slm_handlers.status_arg_count, 0u);
  EXPECT_TRUE(wlan_test::logged("pTdlsMsgInd is NULL"));
  EXPECT_TRUE(wlan_test::logged("pPeerInactivityInd is NULL"));
  EXPECT_TRUE(wlan_test::pools_full());  // every refused message was freed
}

FW_TEST(HalSlmInd, TdlsAndIbssIndicationsReachTheirHostSenders) {
  Rig rig(chip);
  rig.open_ports();
  pending_slm_handlers = {};
  uint32_t r[3] = {9, 9, 9};
  rig.host.component([&] {
    WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
    r[0] = slm(RWLANFW_FW2HOST_TDLS_IND, {5, 0, 25, 0});
    r[1] = slm(RWLANFW_FW2HOST_TDLS_IND, {41, 0, 25, 0});  // no such station: ignored
    r[2] = slm(RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND, {1, 7, 0, 0});
  });
  EXPECT_EQ(r[0] | r[1] | r[2], 0u);
  // One TDLS_IND (202) for station 5: association id, station, status, reason.
  chip.run_until_idle();
  const auto packets = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(packets[0].size(), 16u);
  EXPECT_EQ(packets[0][0], 202);
  EXPECT_EQ(packets[0][10], 5);
  EXPECT_EQ(packets[0][12], 0);
  EXPECT_EQ(packets[0][14], 25);
  EXPECT_TRUE(wlan_test::logged("Disable and cleanup BTQM TX Queue for staId 5"));
  EXPECT_FALSE(wlan_test::logged("Disable and cleanup BTQM TX Queue for staId 41"));
  // The inactive IBSS peer: BSS 1, station 7 (no address: not in the table).
  ASSERT_EQ(packets[1].size(), 16u);
  EXPECT_EQ(packets[1][0], 203);
  EXPECT_EQ(packets[1][8], 1);
  EXPECT_EQ(packets[1][9], 7);
}

FW_TEST(HalSlmInd, PowerSaveAndPhyAnswersReachTheirHandlers) {
  Rig rig(chip);
  const uint16_t routed[] = {513, 529, 533, 534, 536, 537, 538, 539, 540};
  // Power save's own answers refuse a response in the wrong state.
  const uint16_t wrongState[] = {519, 520, 521, 522};
  const uint16_t refused[] = {515, 526, 532};
  pending_slm_handlers = {};
  rig.host.component([&] {
    for (uint16_t id : routed) EXPECT_EQ(slm(id, {0, 0, 0, 0}), 0u) << id;
    pending_slm_handlers.status = 5;
    EXPECT_EQ(slm(529, {0, 0, 0, 0}), 5u);  // a handler's failure is the dispatch's result
    for (uint16_t id : wrongState) EXPECT_EQ(slm(id, {0, 0, 0, 0}), 5u) << id;
    for (uint16_t id : refused) EXPECT_EQ(slm(id, {0, 0, 0, 0}), 5u) << id;
  });
  // 513 reaches the PHY's own handler, which logs it.
  EXPECT_TRUE(wlan_test::logged("Received Response to FTM Start from SLM"));
  for (uint16_t id : routed) {
    if (id == 513) continue;
    EXPECT_EQ(pending_slm_handlers.calls[id - 512], id == 529 ? 2u : 1u) << id;
  }
  for (uint16_t id : refused) EXPECT_EQ(pending_slm_handlers.calls[id - 512], 0u) << id;
}

}  // namespace
