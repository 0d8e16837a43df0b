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

// Drives the HAL's message paths on a simulated chip and checks them by the history ring, the log
// and the buffer pools. The chip tests build a Rig, bring the ports up, and then either send
// packets from the host side or call HAL functions inside rig.host.component. Full pools at the
// end show that no path kept a buffer, and the history shows which messages got past the header
// checks. The name tests need no chip: they compare halMsgTable and the name functions with the
// two lists kNamed and kTableIds, which must be changed together with the table.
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
  // The first two cases fail on the header: 7 bytes are one short of it, and an 8-byte message
  // claims a length of 12. The other two have good headers but ids without a handler.
  for (const Case& c : cases) {
    rig.send(c.msg);
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.logged;
  }
  // Only 65 and 92 join the list, because halHandleUmacMsg records an id after the header checks
  // and before it looks for a handler. The two messages with bad headers leave no record.
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{50, 22, 67, 65, 92}));
  // The top byte of the first word routes to the WMI layer only.
  for (uint8_t top : {0x10, 0x20}) {
    auto m = hal_msg(46, 16);
    // Byte 3 is the high byte of the version field in a HAL header. With id 46, which is 0x2e, the
    // first word becomes 0x1000002e or 0x2000002e, and halHandleHostMsg routes on that top byte
    // before any HAL length check.
    m[3] = top;
    rig.send(m);
  }
  // A command of its first word alone is the WMI layer's too.
  rig.send({0x2e, 0, 0, 0x20});
  // This history's index is one past its last record, so three messages fill records 0 to 2. The
  // HAL's ring differs: its index is the slot of the last record. The check is fatal because the
  // next lines rely on three records being there.
  ASSERT_EQ(WLANWMI_MsgHistory.index, 3u);
  EXPECT_EQ(WLANWMI_MsgHistory.records[0].word, 0x1000002eu);
  EXPECT_EQ(WLANWMI_MsgHistory.records[1].word, 0x2000002eu);
  EXPECT_EQ(WLANWMI_MsgHistory.records[2].word, 0x2000002eu);
  // Still the five ids from before: the three WMI messages left nothing in the HAL's own history,
  // although their low half is the valid HAL id 46.
  EXPECT_EQ(rig.host_ids().size(), 5u);
  EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty());  // nothing is answered
  // Both header refusals answer 5 and give the buffer back.
  uint32_t results[2] = {};
  // Calls halHandleUmacMsg directly because the bus callback returns 0 whatever the handler
  // answered, so the status 5 cannot be seen through a sent packet.
  rig.host.component([&] {
    // One message for each refusal: 7 bytes, shorter than the header, and 16 bytes whose length
    // field says 12.
    const std::vector<uint8_t> bad[2] = {std::vector<uint8_t>(7, 0), [] { auto m = hal_msg(46, 16); m[4] = 12; return m; }()};
    for (int i = 0; i < 2; ++i) {
      void* b = nullptr;
      // Each round needs a new buffer, since the refusal frees the one it was given. 16 bytes hold
      // either message.
      WCONN_Util_CommandBufferMalloc(16, &b);
      std::memcpy(b, bad[i].data(), bad[i].size());
      results[i] = halHandleUmacMsg(halGetMacContext(), b, static_cast<uint32_t>(bad[i].size()));
    }
  });
  EXPECT_EQ(results[0], 5u);
  EXPECT_EQ(results[1], 5u);
  // Neither buffer is freed by the test, so full pools prove that both refusals gave theirs back.
  EXPECT_TRUE(wlan_test::pools_full());
}

// A message the bus failed to send goes back to its pool.
FW_TEST(HalDispatch, FailedSendFreesTheMessage) {
  Rig rig(chip);
  rig.open_ports();
  // Sums the free buffers over all pools, so the test need not know which pool serves a given
  // size.
  auto free_slots = [] {
    uint32_t n = 0;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) n += WCONN_Util_PoolFreeCount(p);
    return n;
  };
  rig.host.component([&] {
    const uint32_t before = free_slots();
    void* m = nullptr;
    // A fatal assertion inside this lambda leaves only the lambda. The log checks after it would
    // still run and fail as well.
    ASSERT_EQ(palAllocateCommandBuff(&m, 64), 0u);
    // Shows that the allocation really took a slot. Without this, the equal count after the
    // callback would prove nothing.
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
      // Clears the buffer so that the cases without bytes hand in defined contents. The copy below
      // is skipped for them because an empty vector's data pointer may be null.
      std::memset(m, 0, c.len);
      if (!c.bytes.empty()) std::memcpy(m, c.bytes.data(), c.bytes.size());
      WLANHAL_BalRxMsgCback(halGetMacContext(), c.direction, m, c.len);
      // Checked after every case, so a leak is reported with the direction and length that caused
      // it and not only at the end.
      EXPECT_EQ(free_slots(), before) << c.direction << " " << c.len;
    }
  });
  // The log tells the four outcomes apart. The free counts alone would look the same for a handled
  // message and a dropped one.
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
    // Names the message in a failure report, as the cases share the same checks.
    const char* what;
    // Each lambda has its own type, and std::function lets one array hold them all. They capture
    // by reference, so pMac, ch and mac must outlive the loop.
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
  // The baseline for the loop: a buffer still held from start-up would otherwise be blamed on the
  // first sender.
  ASSERT_TRUE(wlan_test::pools_full());
  for (const Case& c : cases) {
    rig.host.component([&] {
      // The state is saved and put back around each send, so only the send itself meets the
      // refusal. The chip then runs on with the state it had before.
      const uint8_t state = gWlanMtpChannel.smdChannelState;
      gWlanMtpChannel.smdChannelState = WLANMTP_STATE_MTP_STARTED;
      c.send();
      gWlanMtpChannel.smdChannelState = state;
    });
    // Lets pending work finish before the checks, so that a packet queued by mistake or a buffer
    // released late would be seen.
    chip.run_until_idle();
    EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty()) << c.what;
    // Tested once per case, because one check after the loop could not tell which sender kept its
    // buffer.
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
    // Only the send runs in the refusing state. The old state is back before the component's turn
    // ends.
    const uint8_t state = gWlanMtpChannel.smdChannelState;
    gWlanMtpChannel.smdChannelState = WLANMTP_STATE_MTP_STARTED;
    // This sender also has to report the refusal with a nonzero status, which the table-driven
    // test above does not look at. The call passes a null pointer and a zero length.
    EXPECT_NE(halMsg_SendDumpCommandRsp(pMac, 0, nullptr, 0), 0u);
    gWlanMtpChannel.smdChannelState = state;
  });
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(HalDispatch, HistoryRingWrapsAfter512) {
  Rig rig(chip);
  rig.open_ports();
  // Start-up may already have recorded messages. Until the ring wraps for the first time, the
  // index equals the number of records written, because the first one goes to slot 1.
  uint32_t start = halMsgHistory.index;
  // Brings the total to 513 whatever the start: with 10 records at the start, 503 more are sent,
  // and the index goes from 10 through 511 and 0 to 1.
  const uint32_t sent = 513 - start;  // the 513th record since boot overwrites the first
  for (uint32_t n = 0; n < sent; ++n) {
    // Ids rotate through 300 to 306, so neighbouring slots always differ and a write to the wrong
    // slot shows. They need no handler, since recording comes before the lookup.
    auto m = hal_msg(static_cast<uint16_t>(300 + n % 7), 12);
    // Packets go out in groups of 50, with the last argument true on the 50th of each group and on
    // the final packet. The chip runs after each full group, and the run after the loop takes the
    // remainder.
    rig.apps.write_packet(rig.wlan, m.data(), 12, n % 50 == 49 || n + 1 == sent);
    if (n % 50 == 49) chip.run_until_idle();
  }
  chip.run_until_idle();
  // Slot 1 held the first record and now holds the 513th, so the index has wrapped past 511.
  EXPECT_EQ(halMsgHistory.index, 1u);
  // The last packet has n = sent - 1. With 503 sent, 502 % 7 is 5, so slot 1 must hold 305, and
  // the packet before it left 304 in slot 0.
  EXPECT_EQ(halMsgHistory.entries[1].id, 300 + (sent - 1) % 7);
  EXPECT_EQ(halMsgHistory.entries[0].id, 300 + (sent - 2) % 7);
}

// A HAL-to-SLM message runs the link manager at once; its answer comes back
// through halHandleSlmMsg inside the call and is recorded as kind 3 (the
// dispatch itself as kind 4, with the id less 0x100).
FW_TEST(HalDispatch, SlmMessagesBothWays) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  // Starts at a value halSendSlmMsg does not return, so the 0 expected later proves that the call
  // was made.
  uint32_t sent = 9;
  // Taken after start-up, whose own messages also move the index. The test counts only from here.
  const uint32_t before = halMsgHistory.index;
  rig.host.component([&] {
    void* m = nullptr;
    WCONN_Util_CommandBufferMalloc(8, &m);
    const uint8_t ftm_info[8] = {0x03, 0x01, 8, 0, 0, 0, 0, 0};  // 0x103, answered by 515
    std::memcpy(m, ftm_info, 8);
    // The context may be null because halSendSlmMsg ignores it, and halHandleSlmMsg fetches the
    // HAL's context when it is given none. The buffer is given away here and not freed by the
    // test.
    sent = halSendSlmMsg(nullptr, m, 8);
  });
  EXPECT_EQ(sent, 0u);
  // Exactly two records are expected, the dispatch and then the answer. The modulo covers a wrap
  // between them: from 511 they land in slots 0 and 1. It is fatal because the slots read next
  // depend on it.
  ASSERT_EQ(halMsgHistory.index, (before + 2) % HAL_MSG_HISTORY_ENTRIES);
  const WlanMsgHistoryEntry& dispatched = halMsgHistory.entries[(before + 1) % HAL_MSG_HISTORY_ENTRIES];
  const WlanMsgHistoryEntry& answer = halMsgHistory.entries[halMsgHistory.index];
  EXPECT_EQ(dispatched.kind, 4u);
  // The request's id 0x103 less 0x100.
  EXPECT_EQ(dispatched.id, 3u);
  EXPECT_EQ(answer.kind, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(answer.id, 515u);
  // The id 515 has no case in the switch of halHandleSlmMsg, so the status stays 5 and both lines
  // are logged. The sender still got 0, since the answer's status does not travel back through
  // halSendSlmMsg.
  EXPECT_TRUE(wlan_test::logged("No handler for SLM msg 515"));
  EXPECT_TRUE(wlan_test::logged("Fail SLM msg 515"));
  // Covers two buffers, the request and the answer, although neither is freed in the test.
  EXPECT_TRUE(wlan_test::pools_full());
}

TEST(HalMsgNames, TableNamesAndUnknowns) {
  // The unknown ids come from two sources: 305, 134 and 131 have rows with the name flag clear,
  // while 130 has no row at all.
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
    // The word is copied in the machine's own byte order and read back as little-endian, so the
    // test expects a little-endian machine. Group 0x11 is neither a command group nor has the
    // event bit 0x20000000, and neither does 0x40003001, so both end as unknown.
    uint8_t word[4];
    std::memcpy(word, &c.id, 4);
    EXPECT_STREQ(halMsgToName(word), c.name) << std::hex << c.id;
  }
  uint32_t named = 0;
  // A row counts only with both a name and the flag set, the same two conditions halMsgIdToName
  // applies before it returns a name.
  for (uint32_t i = 0; i < halMsgTableRows; ++i) named += halMsgTable[i].name && halMsgTable[i].namedByHal;
  EXPECT_EQ(named, 200u);
}

// Every id's name as the id-name function answers it: the named ids of the message
// list, and "UNKNOWN" for every other id (the unnamed ones, the gaps, and the ids
// whose name only their sender's log lines use).
struct NamedId {
  // Must stay below 400, because the tests use it as an index into vectors of that size.
  uint32_t id;
  const char* name;
};
// The order does not matter, since both tests place the entries by id. A newly named id also needs
// its place in kTableIds and changes the total of 200 checked above.
const NamedId kNamed[] = {
    {0, "WLAN_HAL_START_REQ"}, {1, "WLAN_HAL_START_RSP"}, {2, "WLAN_HAL_STOP_REQ"}, {3, "WLAN_HAL_STOP_RSP"},
    {4, "WLAN_HAL_INIT_SCAN_REQ"}, {5, "WLAN_HAL_INIT_SCAN_RSP"}, {6, "WLAN_HAL_START_SCAN_REQ"},
    {7, "WLAN_HAL_START_SCAN_RSP"}, {8, "WLAN_HAL_END_SCAN_REQ"}, {9, "WLAN_HAL_END_SCAN_RSP"},
    {10, "WLAN_HAL_FINISH_SCAN_REQ"}, {11, "WLAN_HAL_FINISH_SCAN_RSP"}, {12, "WLAN_HAL_CONFIG_STA_REQ"},
    {13, "WLAN_HAL_CONFIG_STA_RSP"}, {14, "WLAN_HAL_DELETE_STA_REQ"}, {15, "WLAN_HAL_DELETE_STA_RSP"},
    {16, "WLAN_HAL_CONFIG_BSS_REQ"}, {17, "WLAN_HAL_CONFIG_BSS_RSP"}, {18, "WLAN_HAL_DELETE_BSS_REQ"},
    {19, "WLAN_HAL_DELETE_BSS_RSP"}, {20, "WLAN_HAL_JOIN_REQ"}, {21, "WLAN_HAL_JOIN_RSP"},
    {22, "WLAN_HAL_POST_ASSOC_REQ"}, {23, "WLAN_HAL_POST_ASSOC_RSP"}, {24, "WLAN_HAL_SET_BSSKEY_REQ"},
    {25, "WLAN_HAL_SET_BSSKEY_RSP"}, {26, "WLAN_HAL_SET_STAKEY_REQ"}, {27, "WLAN_HAL_SET_STAKEY_RSP"},
    {28, "WLAN_HAL_RMV_BSSKEY_REQ"}, {29, "WLAN_HAL_RMV_BSSKEY_RSP"}, {30, "WLAN_HAL_RMV_STAKEY_REQ"},
    {31, "WLAN_HAL_RMV_STAKEY_RSP"}, {32, "WLAN_HAL_ADD_TS_REQ"}, {33, "WLAN_HAL_ADD_TS_RSP"},
    {34, "WLAN_HAL_DEL_TS_REQ"}, {35, "WLAN_HAL_DEL_TS_RSP"}, {36, "WLAN_HAL_UPD_EDCA_PARAMS_REQ"},
    {37, "WLAN_HAL_UPD_EDCA_PARAMS_RSP"}, {38, "WLAN_HAL_ADD_BA_REQ"}, {39, "WLAN_HAL_ADD_BA_RSP"},
    {40, "WLAN_HAL_DEL_BA_REQ"}, {41, "WLAN_HAL_DEL_BA_RSP"}, {42, "WLAN_HAL_CH_SWITCH_REQ"},
    {43, "WLAN_HAL_CH_SWITCH_RSP"}, {44, "WLAN_HAL_SET_LINK_ST_REQ"}, {45, "WLAN_HAL_SET_LINK_ST_RSP"},
    {46, "WLAN_HAL_GET_STATS_REQ"}, {47, "WLAN_HAL_GET_STATS_RSP"}, {48, "WLAN_HAL_UPDATE_CFG_REQ"},
    {49, "WLAN_HAL_UPDATE_CFG_RSP"}, {50, "WLAN_HAL_MISSED_BEACON_IND"}, {51, "WLAN_HAL_UNKNOWN_ADDR2_FRAME_RX_IND"},
    {52, "WLAN_HAL_MIC_FAILURE_IND"}, {53, "WLAN_HAL_FATAL_ERROR_IND"}, {54, "WLAN_HAL_SET_KEYDONE_MSG"},
    {55, "WLAN_HAL_DOWNLOAD_NV_REQ"}, {56, "WLAN_HAL_DOWNLOAD_NV_RSP"}, {57, "WLAN_HAL_ADD_BA_SESSION_REQ"},
    {58, "WLAN_HAL_ADD_BA_SESSION_RSP"}, {59, "WLAN_HAL_TRIGGER_BA_REQ"}, {60, "WLAN_HAL_TRIGGER_BA_RSP"},
    {61, "WLAN_HAL_UPDATE_BEACON_REQ"}, {62, "WLAN_HAL_UPDATE_BEACON_RSP"}, {63, "WLAN_HAL_SEND_BEACON_REQ"},
    {64, "WLAN_HAL_SEND_BEACON_RSP"}, {65, "WLAN_HAL_SET_BCASTKEY_REQ"}, {66, "WLAN_HAL_SET_BCASTKEY_RSP"},
    {67, "WLAN_HAL_DELETE_STA_CONTEXT_IND"}, {68, "WLAN_HAL_UPDATE_PROBE_RSP_TEMPLATE_REQ"},
    {69, "WLAN_HAL_UPDATE_PROBE_RSP_TEMPLATE_RSP"}, {70, "WLAN_HAL_PROCESS_PTT_REQ"},
    {71, "WLAN_HAL_PROCESS_PTT_RSP"}, {72, "WLAN_HAL_SIGNAL_BTAMP_EVENT_REQ"},
    {73, "WLAN_HAL_SIGNAL_BTAMP_EVENT_RSP"}, {74, "WLAN_HAL_TL_HAL_FLUSH_AC_REQ"},
    {75, "WLAN_HAL_TL_HAL_FLUSH_AC_RSP"}, {76, "WLAN_HAL_ENTER_IMPS_REQ"}, {77, "WLAN_HAL_EXIT_IMPS_REQ"},
    {78, "WLAN_HAL_ENTER_BMPS_REQ"}, {79, "WLAN_HAL_EXIT_BMPS_REQ"}, {80, "WLAN_HAL_ENTER_UAPSD_REQ"},
    {81, "WLAN_HAL_EXIT_UAPSD_REQ"}, {82, "WLAN_HAL_UPDATE_UAPSD_PARAM_REQ"},
    {83, "WLAN_HAL_CONFIGURE_RXP_FILTER_REQ"}, {84, "WLAN_HAL_ADD_BCN_FILTER_REQ"},
    {85, "WLAN_HAL_REM_BCN_FILTER_REQ"}, {86, "WLAN_HAL_ADD_WOWL_BCAST_PTRN"}, {87, "WLAN_HAL_DEL_WOWL_BCAST_PTRN"},
    {88, "WLAN_HAL_ENTER_WOWL_REQ"}, {89, "WLAN_HAL_EXIT_WOWL_REQ"}, {90, "WLAN_HAL_HOST_OFFLOAD_REQ"},
    {91, "WLAN_HAL_SET_RSSI_THRESH_REQ"}, {92, "WLAN_HAL_GET_RSSI_REQ"}, {93, "WLAN_HAL_SET_UAPSD_AC_PARAMS_REQ"},
    {94, "WLAN_HAL_CONFIGURE_APPS_CPU_WAKEUP_STATE_REQ"}, {95, "WLAN_HAL_ENTER_IMPS_RSP"},
    {96, "WLAN_HAL_EXIT_IMPS_RSP"}, {97, "WLAN_HAL_ENTER_BMPS_RSP"}, {98, "WLAN_HAL_EXIT_BMPS_RSP"},
    {99, "WLAN_HAL_ENTER_UAPSD_RSP"}, {100, "WLAN_HAL_EXIT_UAPSD_RSP"}, {101, "WLAN_HAL_SET_UAPSD_AC_PARAMS_RSP"},
    {102, "WLAN_HAL_UPDATE_UAPSD_PARAM_RSP"}, {103, "WLAN_HAL_CONFIGURE_RXP_FILTER_RSP"},
    {104, "WLAN_HAL_ADD_BCN_FILTER_RSP"}, {105, "WLAN_HAL_REM_BCN_FILTER_RSP"}, {106, "WLAN_HAL_SET_RSSI_THRESH_RSP"},
    {107, "WLAN_HAL_HOST_OFFLOAD_RSP"}, {108, "WLAN_HAL_ADD_WOWL_BCAST_PTRN_RSP"},
    {109, "WLAN_HAL_DEL_WOWL_BCAST_PTRN_RSP"}, {110, "WLAN_HAL_ENTER_WOWL_RSP"}, {111, "WLAN_HAL_EXIT_WOWL_RSP"},
    {112, "WLAN_HAL_RSSI_NOTIFICATION_IND"}, {113, "WLAN_HAL_GET_RSSI_RSP"},
    {114, "WLAN_HAL_CONFIGURE_APPS_CPU_WAKEUP_STATE_RSP"}, {115, "WLAN_HAL_SET_MAX_TX_POWER_REQ"},
    {116, "WLAN_HAL_SET_MAX_TX_POWER_RSP"}, {117, "WLAN_HAL_AGGR_ADD_TS_REQ"}, {118, "WLAN_HAL_AGGR_ADD_TS_RSP"},
    {119, "WLAN_HAL_SET_P2P_GONOA_REQ"}, {120, "WLAN_HAL_SET_P2P_GONOA_RSP"}, {121, "WLAN_HAL_DUMP_COMMAND_REQ"},
    {122, "WLAN_HAL_DUMP_COMMAND_RSP"}, {123, "WLAN_HAL_START_INNAV_MEAS_REQ"},
    {124, "WLAN_HAL_START_INNAV_MEAS_RSP"}, {125, "WLAN_HAL_ADD_STA_SELF_REQ"}, {126, "WLAN_HAL_ADD_STA_SELF_RSP"},
    {127, "WLAN_HAL_DEL_STA_SELF_REQ"}, {128, "WLAN_HAL_DEL_STA_SELF_RSP"}, {138, "WLAN_HAL_P2P_NOA_ATTR_IND"},
    {145, "WLAN_HAL_KEEP_ALIVE_REQ"}, {146, "WLAN_HAL_KEEP_ALIVE_RSP"}, {154, "WLAN_HAL_SET_TX_PER_TRACKING_REQ"},
    {155, "WLAN_HAL_SET_TX_PER_TRACKING_RSP"}, {156, "WLAN_HAL_TX_PER_HIT_IND"},
    {157, "WLAN_HAL_8023_MULTICAST_LIST_REQ"}, {158, "WLAN_HAL_8023_MULTICAST_LIST_RSP"},
    {159, "WLAN_HAL_SET_PACKET_FILTER_REQ"}, {160, "WLAN_HAL_SET_PACKET_FILTER_RSP"},
    {161, "WLAN_HAL_PACKET_FILTER_MATCH_COUNT_REQ"}, {162, "WLAN_HAL_PACKET_FILTER_MATCH_COUNT_RSP"},
    {163, "WLAN_HAL_CLEAR_PACKET_FILTER_REQ"}, {164, "WLAN_HAL_CLEAR_PACKET_FILTER_RSP"},
    {165, "WLAN_HAL_INIT_SCAN_CON_REQ"}, {166, "WLAN_HAL_SET_POWER_PARAMS_REQ"},
    {167, "WLAN_HAL_SET_POWER_PARAMS_RSP"}, {168, "WLAN_HAL_TSM_STATS_REQ"}, {169, "WLAN_HAL_TSM_STATS_RSP"},
    {170, "WLAN_HAL_WAKE_REASON_IND"}, {171, "WLAN_HAL_GTK_OFFLOAD_REQ"}, {172, "WLAN_HAL_GTK_OFFLOAD_RSP"},
    {173, "WLAN_HAL_GTK_OFFLOAD_GETINFO_REQ"}, {174, "WLAN_HAL_GTK_OFFLOAD_GETINFO_RSP"},
    {175, "WLAN_HAL_FEATURE_CAPS_EXCHANGE_REQ"}, {176, "WLAN_HAL_FEATURE_CAPS_EXCHANGE_RSP"},
    {189, "WLAN_HAL_DHCP_START_IND"}, {190, "WLAN_HAL_DHCP_STOP_IND"}, {193, "WLAN_HAL_WIFI_PROXIMITY_REQ"},
    {194, "WLAN_HAL_WIFI_PROXIMITY_RSP"}, {195, "WLAN_HAL_START_SPECULATIVE_PS_POLLS_REQ"},
    {196, "WLAN_HAL_START_SPECULATIVE_PS_POLLS_RSP"}, {197, "WLAN_HAL_STOP_SPECULATIVE_PS_POLLS_IND"},
    {198, "WLAN_HAL_TDLS_LINK_ESTABLISHED_REQ"}, {199, "WLAN_HAL_TDLS_LINK_ESTABLISHED_RSP"},
    {200, "WLAN_HAL_TDLS_LINK_TEARDOWN_REQ"}, {201, "WLAN_HAL_TDLS_LINK_TEARDOWN_RSP"}, {202, "WLAN_HAL_TDLS_IND"},
    {208, "WLAN_HAL_UPDATE_CHANNEL_LIST_REQ"}, {209, "WLAN_HAL_UPDATE_CHANNEL_LIST_RSP"},
    {214, "WLAN_HAL_ADD_PERIODIC_TX_PTRN_IND"}, {215, "WLAN_HAL_DEL_PERIODIC_TX_PTRN_IND"},
    {216, "WLAN_HAL_PERIODIC_TX_PTRN_FW_IND"}, {217, "WLAN_HAL_SET_MAX_TX_POWER_PER_BAND_REQ"},
    {218, "WLAN_HAL_SET_MAX_TX_POWER_PER_BAND_RSP"}, {219, "WLAN_HAL_LBP_LEADER_REQ"},
    {220, "WLAN_HAL_LBP_LEADER_RSP"}, {221, "WLAN_HAL_LBP_UPDATE_IND"}, {227, "WLAN_HAL_GET_IBSS_PEER_INFO_REQ"},
    {228, "WLAN_HAL_GET_IBSS_PEER_INFO_RSP"}, {229, "WLAN_HAL_RATE_UPDATE_IND"},
    {230, "WLAN_HAL_TX_FAIL_MONITOR_IND"}, {232, "WLAN_HAL_IP_FORWARD_TABLE_UPDATE_IND"},
    {252, "WLAN_HAL_CH_SWITCH_V1_REQ"}, {253, "WLAN_HAL_CH_SWITCH_V1_RSP"}, {259, "WLAN_HAL_PRINT_REG_INFO_IND"},
    {260, "WLAN_HAL_GET_BCN_MISS_RATE_REQ"}, {261, "WLAN_HAL_GET_BCN_MISS_RATE_RSP"},
    {262, "WLAN_HAL_LL_SET_STATS_REQ"}, {263, "WLAN_HAL_LL_SET_STATS_RSP"}, {264, "WLAN_HAL_LL_GET_STATS_REQ"},
    {265, "WLAN_HAL_LL_GET_STATS_RSP"}, {266, "WLAN_HAL_LL_CLEAR_STATS_REQ"}, {267, "WLAN_HAL_LL_CLEAR_STATS_RSP"},
    {268, "WLAN_HAL_LL_NOTIFY_STATS"}, {290, "WLAN_HAL_TDLS_CHAN_SWITCH_REQ"}, {291, "WLAN_HAL_TDLS_CHAN_SWITCH_RSP"},
    {292, "WLAN_HAL_MAC_SPOOFED_SCAN_REQ"}, {293, "WLAN_HAL_MAC_SPOOFED_SCAN_RSP"},
    {302, "WLAN_HAL_ENABLE_MONITOR_MODE_REQ"}, {304, "WLAN_HAL_DISABLE_MONITOR_MODE_REQ"},
};

// The ids the HAL knows: those of the message list, with the coexistence layer's
// avoid-frequency indication (233); the table's flag marks exactly the ids whose name
// the id-name function answers.
const uint32_t kTableIds[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85,
    86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 131, 132, 133,
    134, 135, 136, 137, 138, 145, 146, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
    169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 182, 183, 184, 185, 186, 187, 189, 190, 193, 194, 195,
    196, 197, 198, 199, 200, 201, 202, 203, 208, 209, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 227,
    228, 229, 230, 231, 232, 233, 252, 253, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 290, 291, 292, 293,
    294, 295, 296, 297, 302, 303, 304, 305,
};

TEST(HalMsgNames, TableHoldsTheListedIdsFlaggedAsNamed) {
  std::vector<uint32_t> ids;
  // Collected in table order, so the comparison with kTableIds catches a missing row, an extra or
  // repeated one, and also one out of ascending order.
  for (uint32_t i = 0; i < halMsgTableRows; ++i) ids.push_back(halMsgTable[i].id);
  EXPECT_EQ(ids, std::vector<uint32_t>(std::begin(kTableIds), std::end(kTableIds)));
  // One flag for each id from 0 to 399, clear unless kNamed lists it. Id 233, for example, is in
  // the table but not in kNamed, so its row must have the flag clear.
  std::vector<uint8_t> named(400, 0);
  for (const NamedId& n : kNamed) named[n.id] = 1;
  for (uint32_t i = 0; i < halMsgTableRows; ++i) {
    // Fatal, because the next line would read past the vector for an id of 400 or more.
    ASSERT_LT(halMsgTable[i].id, named.size());
    // Compares values, not truth, so the flag has to be exactly 0 or 1.
    EXPECT_EQ(halMsgTable[i].namedByHal, named[halMsgTable[i].id]) << halMsgTable[i].id;
  }
}

TEST(HalMsgNames, EveryIdOfTheListAndNoOther) {
  // Starts with every id unknown and then fills in the listed names, so gaps and unnamed rows are
  // checked without being listed.
  std::vector<const char*> expect(400, "UNKNOWN");
  for (const NamedId& n : kNamed) expect[n.id] = n.name;
  // Walks all 400 ids, including those without a row such as 130 and those above the last row,
  // 305. The strings are compared by content, so it does not matter where the table keeps them.
  for (uint32_t id = 0; id < expect.size(); ++id) EXPECT_STREQ(halMsgIdToName(id), expect[id]) << id;
}

}  // namespace
