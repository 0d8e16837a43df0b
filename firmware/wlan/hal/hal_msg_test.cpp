// The host message dispatch: header checks, the id table, WMI routing and the
// message history ring, through "WLAN_CTRL".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "firmware_test.h"
#include "hal_chswitch.h"
#include "hal_context.h"
#include "hal_disa.h"
#include "hal_dump.h"
#include "hal_feat_caps.h"
#include "hal_filter_msgs.h"
#include "hal_ind_msgs.h"
#include "hal_life.h"
#include "hal_monitor.h"
#include "hal_msg.h"
#include "hal_nv.h"
#include "hal_peer_msgs.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_ra.h"
#include "hal_scan_msgs.h"
#include "hal_tdls.h"
#include "hal_templates.h"
#include "hal_txpwr_msgs.h"
#include "wlan_mtp.h"
#include "wlan_bal.h"
#include "wlan_test_support.h"
#include "wconn_util.h"
#include "wlan_pal.h"
#include "wmi_msg.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

FW_TEST(HalDispatch, HeaderChecksTableAndWmiRouting) {
  Rig rig(chip);
  rig.open_ports();
  // Three good messages run in order, each recorded as kind 1.
  for (uint16_t t : {50, 22, 67}) rig.send(hal_msg(t, 16));
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{50, 22, 67}));
  EXPECT_EQ(halMsgHistory.entries[halMsgHistory.index].kind, HAL_MSG_HISTORY_HOST);
  struct Case {
    std::vector<uint8_t> msg;
    const char* logged;
  } cases[] = {
      {std::vector<uint8_t>(7, 0), "Invalid msg len"},
      {[] { auto m = hal_msg(46, 8); m[4] = 12; return m; }(), "Msg len err WLAN_HAL_GET_STATS_REQ"},
      {hal_msg(65, 12), "No handler UMAC msg 65"},
      {hal_msg(92, 12), "No handler UMAC msg 92"},
  };
  for (const Case& c : cases) {
    rig.send(c.msg);
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.logged;
  }
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{50, 22, 67, 65, 92}));
  // The top byte of the first word routes to the WMI layer only.
  for (uint8_t top : {0x10, 0x20}) {
    auto m = hal_msg(46, 16);
    m[3] = top;
    rig.send(m);
  }
  // A command of its first word alone is the WMI layer's too.
  rig.send({0x2e, 0, 0, 0x20});
  ASSERT_EQ(WLANWMI_MsgHistory.index, 3u);
  EXPECT_EQ(WLANWMI_MsgHistory.records[0].word, 0x1000002eu);
  EXPECT_EQ(WLANWMI_MsgHistory.records[1].word, 0x2000002eu);
  EXPECT_EQ(WLANWMI_MsgHistory.records[2].word, 0x2000002eu);
  EXPECT_EQ(rig.host_ids().size(), 5u);
  EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty());  // nothing is answered
  EXPECT_TRUE(wlan_test::pools_full());
}

// A message the bus failed to send goes back to its pool.
FW_TEST(HalDispatch, FailedSendFreesTheMessage) {
  Rig rig(chip);
  rig.open_ports();
  auto free_slots = [] {
    uint32_t n = 0;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) n += WCONN_Util_PoolFreeCount(p);
    return n;
  };
  rig.host.component([&] {
    const uint32_t before = free_slots();
    void* m = nullptr;
    ASSERT_EQ(palAllocateCommandBuff(&m, 64), 0u);
    EXPECT_EQ(free_slots(), before - 1);
    WLANHAL_BalTxErrCback(nullptr, 1, m, 64);
    EXPECT_EQ(free_slots(), before);
    // What the bus hands in, by direction: a link-manager message reaches its handler
    // (a firmware status of an undefined code), one too short for its header is
    // refused; the retired HAL-to-HAL direction and an unknown one are dropped. Each
    // is freed exactly once.
    struct Case {
      uint32_t direction, len;
      std::vector<uint8_t> bytes;
    } cases[] = {
        {WLANBAL_DIR_SLM2HAL, 16, {0x0d, 0x02, 16, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
        {WLANBAL_DIR_SLM2HAL, 4, {0x0d, 0x02, 4, 0}},
        {WLANBAL_DIR_HAL2HAL, 64, {}},
        {99, 64, {}},
    };
    for (const Case& c : cases) {
      ASSERT_EQ(palAllocateCommandBuff(&m, c.len), 0u);
      std::memset(m, 0, c.len);
      if (!c.bytes.empty()) std::memcpy(m, c.bytes.data(), c.bytes.size());
      WLANHAL_BalRxMsgCback(halGetMacContext(), c.direction, m, c.len);
      EXPECT_EQ(free_slots(), before) << c.direction << " " << c.len;
    }
  });
  EXPECT_TRUE(wlan_test::logged("Reason code 7 from FW not defined"));
  EXPECT_TRUE(wlan_test::logged("Invalid msg len"));
  EXPECT_TRUE(wlan_test::logged("recvd Deprecated MSG_DIR_HAL2HAL msg"));
  EXPECT_TRUE(wlan_test::logged("Unknown message source"));
}

// An answer or indication the transport refuses (the port not open) is freed by its
// sender: nothing reaches the host and every command buffer is back in its pool.
FW_TEST(HalDispatch, RefusedAnswersAreFreedByTheirSenders) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const tHalSwitchChannelRsp ch{0, 6, 10, {}, 3};
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  struct Case {
    const char* what;
    std::function<void()> send;
  } cases[] = {
      {"FEATURE_CAPS_EXCHANGE_RSP", [&] { halMsg_ExcFeatCapsRsp(pMac, 0); }},
      {"DOWNLOAD_NV_RSP", [&] { halMsg_DownloadNvImageRsp(pMac, 0); }},
      {"CH_SWITCH_RSP", [&] { halMsg_SendHalSwitchChannelRsp(pMac, &ch); }},
      {"CH_SWITCH_V1_RSP", [&] { halMsg_SendHalSwitchChannelV1Rsp(pMac, &ch); }},
      {"TL_HAL_FLUSH_AC_RSP", [&] { halTLSendFlushResponse(pMac, 1, 2, 0); }},
      {"SIGNAL_BTAMP_EVENT_RSP", [&] { halMsg_SendBTAmpEventMesgRsp(pMac, 0); }},
      {"PROCESS_PTT_RSP", [&] { halMsg_SendProcessPttRsp(pMac, nullptr, 0); }},
      {"SET_POWER_PARAMS_RSP", [&] { halMsg_SetPowerRsp(pMac, 0); }},
      {"SET_THERMAL_MITIGATION_RSP", [&] { halMsg_SendThermalMitigationRsp(pMac, 0); }},
      {"WIFI_PROXIMITY_RSP", [&] { halMsg_SendSetWifiProximityRsp(pMac, 0); }},
      {"IBSS_PEER_INACTIVITY_IND", [&] { halMsg_SendIbssPeerInactiveInd(pMac, 0, 1); }},
      {"8023_MULTICAST_LIST_RSP", [&] { halMsg_SendSetMulticastListRsp(pMac, 0, 0); }},
      {"PACKET_FILTER_MATCH_COUNT_RSP", [&] { halMsg_SendMatchCountRsp(pMac, 0, 0); }},
      {"ENTER_IMPS_RSP", [&] { halMsg_SendEnterImpsRsp(pMac, 0); }},
      {"ENTER_BMPS_RSP", [&] { halMsg_SendEnterBmpsRsp(pMac, 0, 0); }},
      {"INIT_SCAN_RSP", [&] { halMsg_SendInitScanRsp(pMac, 0); }},
      {"END_SCAN_RSP", [&] { halMsg_SendEndScanRsp(pMac, 0); }},
      {"FINISH_SCAN_RSP", [&] { halMsg_SendFinishScanRsp(pMac, 0); }},
      {"DEL_STA_SELF_RSP", [&] { halMsg_SendDelStaSelfRsp(pMac, 0, mac); }},
      {"DELETE_STA_RSP", [&] { halMsg_SendDelStaRsp(pMac, 0, 1); }},
      {"DELETE_BSS_RSP", [&] { halMsg_SendDelBssRsp(pMac, 0, 0); }},
      {"TDLS_IND", [&] { halMsg_SendTdlsInd(pMac, 1, 0, 0); }},
      {"SEND_BEACON_RSP", [&] { halMsg_SendBeaconRsp(pMac, 0); }},
      {"SET_TX_POWER_RSP", [&] { halMsg_SendSetTxPowerRsp(pMac, 0); }},
      {"GET_TX_POWER_RSP", [&] { halMsg_SendGetTxPowerRsp(pMac, 0, 0); }},
      {"SET_TX_PER_TRACKING_RSP", [&] { halMsg_SendTxPerTrackingRsp(pMac, 0); }},
      {"ENCRYPT_DATA_RSP", [&] { halMsg_EncryptDataRsp(pMac, nullptr, 0); }},
  };
  ASSERT_TRUE(wlan_test::pools_full());
  for (const Case& c : cases) {
    rig.host.component([&] {
      const uint8_t state = gWlanMtpChannel.smdChannelState;
      gWlanMtpChannel.smdChannelState = WLANMTP_STATE_MTP_STARTED;
      c.send();
      gWlanMtpChannel.smdChannelState = state;
    });
    chip.run_until_idle();
    EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty()) << c.what;
    EXPECT_TRUE(wlan_test::pools_full()) << c.what;
  }
}

// The dump command's answer refused by the transport stays with its sender, which
// frees it: no buffer is lost.
FW_TEST(HalDispatch, RefusedDumpAnswerIsFreed) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] {
    const uint8_t state = gWlanMtpChannel.smdChannelState;
    gWlanMtpChannel.smdChannelState = WLANMTP_STATE_MTP_STARTED;
    EXPECT_NE(halMsg_SendDumpCommandRsp(pMac, 0, nullptr, 0), 0u);
    gWlanMtpChannel.smdChannelState = state;
  });
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(HalDispatch, HistoryRingWrapsAfter512) {
  Rig rig(chip);
  rig.open_ports();
  uint32_t start = halMsgHistory.index;
  const uint32_t sent = 513 - start;  // the 513th record since boot overwrites the first
  for (uint32_t n = 0; n < sent; ++n) {
    auto m = hal_msg(static_cast<uint16_t>(300 + n % 7), 12);
    rig.apps.write_packet(rig.wlan, m.data(), 12, n % 50 == 49 || n + 1 == sent);
    if (n % 50 == 49) chip.run_until_idle();
  }
  chip.run_until_idle();
  EXPECT_EQ(halMsgHistory.index, 1u);
  EXPECT_EQ(halMsgHistory.entries[1].id, 300 + (sent - 1) % 7);
  EXPECT_EQ(halMsgHistory.entries[0].id, 300 + (sent - 2) % 7);
}

// A HAL-to-SLM message runs the link manager at once; its answer comes back
// through halHandleSlmMsg inside the call and is recorded as kind 3 (the
// dispatch itself as kind 4, with the id less 0x100).
FW_TEST(HalDispatch, SlmMessagesBothWays) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  uint32_t sent = 9;
  const uint32_t before = halMsgHistory.index;
  rig.host.component([&] {
    void* m = nullptr;
    WCONN_Util_CommandBufferMalloc(8, &m);
    const uint8_t ftm_info[8] = {0x03, 0x01, 8, 0, 0, 0, 0, 0};  // 0x103, answered by 515
    std::memcpy(m, ftm_info, 8);
    sent = halSendSlmMsg(nullptr, m, 8);
  });
  EXPECT_EQ(sent, 0u);
  ASSERT_EQ(halMsgHistory.index, (before + 2) % HAL_MSG_HISTORY_ENTRIES);
  const WlanMsgHistoryEntry& dispatched = halMsgHistory.entries[(before + 1) % HAL_MSG_HISTORY_ENTRIES];
  const WlanMsgHistoryEntry& answer = halMsgHistory.entries[halMsgHistory.index];
  EXPECT_EQ(dispatched.kind, 4u);
  EXPECT_EQ(dispatched.id, 3u);
  EXPECT_EQ(answer.kind, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(answer.id, 515u);
  EXPECT_TRUE(wlan_test::logged("No handler for SLM msg 515"));
  EXPECT_TRUE(wlan_test::logged("Fail SLM msg 515"));
  EXPECT_TRUE(wlan_test::pools_full());
}

TEST(HalMsgNames, TableNamesAndUnknowns) {
  struct Case {
    uint32_t id;
    const char* name;
  } cases[] = {{0, "WLAN_HAL_START_REQ"}, {55, "WLAN_HAL_DOWNLOAD_NV_REQ"}, {305, "UNKNOWN"},
               {134, "UNKNOWN"}, {131, "UNKNOWN"}, {130, "UNKNOWN"}, {304, "WLAN_HAL_DISABLE_MONITOR_MODE_REQ"}};
  for (const Case& c : cases) EXPECT_STREQ(halMsgIdToName(c.id), c.name) << c.id;
  // A whole message's name by its first word: HAL ids below 0x7fff, WMI commands
  // under groups 0x10 and 0x20, anything else unknown.
  for (const Case& c : {Case{55, "WLAN_HAL_DOWNLOAD_NV_REQ"}, Case{0x10000001, "FW_CFG_DOWNLOAD_REQ"},
                        Case{0x20003001, "WMI_START_SCAN_CMDID"}, Case{0x11000001, "UNKNOWN"},
                        Case{0x40003001, "UNKNOWN"}}) {
    uint8_t word[4];
    std::memcpy(word, &c.id, 4);
    EXPECT_STREQ(halMsgToName(word), c.name) << std::hex << c.id;
  }
  uint32_t named = 0;
  for (uint32_t i = 0; i < halMsgTableRows; ++i) named += halMsgTable[i].name && halMsgTable[i].namedByHal;
  EXPECT_EQ(named, 200u);
}

}  // namespace
