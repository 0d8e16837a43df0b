// The link manager's status, TDLS and IBSS indications and the routing of the
// power-save and PHY answers among the SLM-to-HAL ids.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_msg.h"
#include "hal_ps.h"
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

// Codes 1, 2 and 9 are the firmware's BMPS failures: refused outside BMPS, logged with
// the power-down failure's reason inside it. Code 10 is a link loss on the BSS of the
// argument byte: the host hears WLAN_HAL_MISSED_BEACON_IND for that BSS.
FW_TEST(HalSlmInd, StatusCodesGoToPowerSaveOrAreRefused) {
  Rig rig(chip);
  rig.open_ports();
  tHalPsContext* ps = halPS_GetContext(halGetMacContext());
  struct Case {
    uint32_t code;
    uint16_t psState;
    std::vector<uint8_t> tail;  // bytes from 12: the BSS, then the payload
    uint32_t result;
    const char* log;
  } cases[] = {
      {1, 0, {0, 0, 0, 0}, 5, "Host recvd FW BMPS failure msg when not in BMPS state"},
      {2, 0, {0, 0, 0, 0}, 5, "Host recvd FW BMPS failure msg when not in BMPS state"},
      {9, 0, {1, 0, 0, 0}, 5, "Host recvd FW BMPS failure msg when not in BMPS state"},
      {1, HAL_PS_IN_BMPS, {0, 0, 0, 0}, 0, "Host recvd FW BMPS failure msg, status = 1 bssIdx:0"},
      {2, HAL_PS_IN_UAPSD, {1, 0, 0, 0}, 0, "Host recvd FW BMPS failure msg, status = 2 bssIdx:1"},
      {9, HAL_PS_IN_BMPS, {1, 0, 0, 0, 13, 0, 0, 0, 0x2a, 0, 0, 0}, 0, "BD PDU NOT IDLE FAILURE: AvailBds 2a"},
      {9, HAL_PS_IN_BMPS, {0, 0, 0, 0, 14, 0, 0, 0}, 0, "Btqm Queues not Empty!!!"},
      {10, 0, {1, 0, 0, 0}, 0, "HAL received Missed beacon indication from FW for bssIdx:1"},
      {15, 0, {0, 0, 0, 0}, 0, nullptr},
      {7, 0, {0, 0, 0, 0}, 5, "Reason code 7 from FW not defined"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(c.code), 0, 0, 0};
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    uint32_t r = 9;
    rig.host.component([&] {
      ps->psState = c.psState;
      r = slm(RWLANFW_FW2HOST_STATUS, body);
      ps->psState = 0;
    });
    EXPECT_EQ(r, c.result) << c.code;
    if (c.log) {
      EXPECT_TRUE(wlan_test::logged(c.log)) << c.code << " " << c.log;
    }
    chip.run_until_idle();
    const auto packets = rig.apps.read_packets(rig.wlan);
    if (c.code != 10) {
      EXPECT_TRUE(packets.empty()) << c.code;
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), 9u);
    EXPECT_EQ(packets[0][0], 50) << "WLAN_HAL_MISSED_BEACON_IND";
    EXPECT_EQ(packets[0][8], 1) << "the BSS of the argument byte";
  }
  EXPECT_FALSE(wlan_test::logged("Host recvd FW BMPS failure msg, status = 15"));
}

FW_TEST(HalSlmInd, ShortIndicationsAreRefusedBeforeAnyFieldIsRead) {
  Rig rig(chip);
  // With WLAN down the core would power-collapse between the steps; an internal
  // active vote keeps it up, as the step-by-step checks expect.
  rig.host.component([] { pm_vote_power_mode(0x30000003, 0xFFFF); });
  uint32_t r[3] = {};
  rig.host.component([&] {
    r[0] = slm(RWLANFW_FW2HOST_STATUS, {10, 0, 0, 0}, 12);  // the argument byte is missing
    r[1] = slm(RWLANFW_FW2HOST_TDLS_IND, {1, 0}, 10);
    r[2] = slm(RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND, {}, 8);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_FALSE(wlan_test::logged("Missed beacon indication from FW"));
  EXPECT_TRUE(wlan_test::logged("pTdlsMsgInd is NULL"));
  EXPECT_TRUE(wlan_test::logged("pPeerInactivityInd is NULL"));
  EXPECT_TRUE(wlan_test::pools_full());  // every refused message was freed
}

FW_TEST(HalSlmInd, TdlsAndIbssIndicationsReachTheirHostSenders) {
  Rig rig(chip);
  rig.open_ports();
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

// Each power-save answer reaches its handler, which refuses a message shorter than
// the fields it reads; the P2P answers (538, 539) without a request are only logged.
FW_TEST(HalSlmInd, PowerSaveAndPhyAnswersReachTheirHandlers) {
  Rig rig(chip);
  struct Case {
    uint16_t id;
    uint32_t status;
  } cases[] = {{513, 0}, {526, 5}, {529, 5}, {532, 5}, {533, 5}, {534, 5}, {536, 5}, {537, 5}, {538, 0},
               {539, 0}, {540, 5}, {519, 5}, {520, 5}, {521, 5}, {522, 5}, {515, 5}, {544, 5}};
  rig.host.component([&] {
    for (const Case& c : cases) EXPECT_EQ(slm(c.id, {0, 0, 0, 0}), c.status) << c.id;
  });
  // 513 reaches the PHY's own handler, which logs it.
  EXPECT_TRUE(wlan_test::logged("Received Response to FTM Start from SLM"));
  EXPECT_TRUE(wlan_test::logged("P2P answer without a request"));
  EXPECT_TRUE(wlan_test::logged("Install keys message of 12 bytes refused"));
}

}  // namespace
