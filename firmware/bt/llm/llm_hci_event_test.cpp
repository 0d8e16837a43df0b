// HCI events: the pools by size and their fallbacks, the masks, and every builder
// decoded by btmon and tshark; no key, PIN, passkey or OOB byte reaches the diag service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_hci_event.h"
#include "llm_test_support.h"
#include "sys_db.h"

using namespace bt_test;

namespace {

// The six bytes all differ, so a reversed or shifted address shows up in the comparisons. In kKey
// the bytes from index 5 to 10 repeat this address, which matters when the log is searched for the
// key.
const uint8_t kAddr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const uint8_t kFeatures[8] = {0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
const uint8_t kKey[16] = {0xC0, 0xFF, 0xEE, 0x5A, 0xA5, 0x11, 0x22, 0x33,
                          0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB, 0xCD};

// The caller owns the buffer it gets and must free it. A null return means the queue is empty,
// which is what ends the drain loops in the tests.
uint8_t* take_event() { return BT_BufQueueGet(&BT_Queues[BT_Q_HCI_EVT]); }

// Bt with the diag service connected, its messages and the packet log on.
struct Logged {
  // The two members are built in the order of their declaration, so the host side exists before
  // the diag host, and the masks are set only after the connect.
  explicit Logged(sim::Chip& chip) : bt(chip), diag(chip) {
    diag.connect();
    diag.enable_messages(0x1f);
    diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  }
  // Pumps first so that messages still on their way are decoded. The match is on the whole text
  // and covers everything received since the connect, not just the latest message.
  bool saw_text(const std::string& t) {
    diag.pump();
    return std::any_of(diag.decoder.messages.begin(), diag.decoder.messages.end(),
                       [&](const sim::DiagMessage& m) { return m.text == t; });
  }
  Bt bt;
  diag_test::Host diag;
};

}  // namespace

FW_TEST(LlmEvent, BuffersComeFromThePoolOfTheirSizeAndFallBack) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    // The sizes sit on both sides of each pool limit. With the two header bytes, 34 parameters
    // make 36 bytes, the last size from the small pool, and 35 move to the medium one; 48 make 50
    // bytes, and 49 are the first to need a large buffer.
    const struct {
      uint32_t params;
      BT_PoolIndex pool;
    } kSizes[] = {{34, BT_POOL_HCI_EVT_SMALL},
                  {35, BT_POOL_HCI_EVT_MEDIUM},
                  {48, BT_POOL_HCI_EVT_MEDIUM},
                  {49, BT_POOL_HCI_EVT_LARGE}};
    for (const auto& s : kSizes) {
      // The drop of one in the free count shows which pool served the request. Each pass frees its
      // buffer, so no row takes from the next one's supply.
      uint8_t before = BT_StaticPools[s.pool].free_count;
      uint8_t* ev = LLM_HCI_AllocEvent(s.params);
      ASSERT_NE(ev, nullptr);
      EXPECT_EQ(BT_StaticPools[s.pool].free_count, before - 1) << s.params;
      BT_BufFree(ev);
    }
    // The small pool empty: a Command Status still goes out, in a general buffer.
    std::vector<uint8_t*> held;
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL])) held.push_back(b);
    while (uint8_t* e = take_event()) BT_BufFree(e);
    LLM_HCI_SendCommandStatus(0, 0x0401);
    uint8_t* ev = take_event();
    ASSERT_NE(ev, nullptr);
    // Byte 3, the command credit, is compared with itself and so left unchecked here. The opcode
    // 0x0401 goes low byte first, as 01 04.
    EXPECT_EQ(std::vector<uint8_t>(ev, ev + 6), (std::vector<uint8_t>{0x0F, 4, 0, ev[3], 0x01, 0x04}));
    // The buffer header names the pool it came from, which proves the fallback was used and not a
    // small buffer that had been returned meanwhile.
    EXPECT_EQ(BT_BufHeader(ev)->owner, LLM_generalPools[0]);
    BT_BufFree(ev);
    for (uint8_t* b : held) BT_BufFree(b);
  });
  // Falling back to a general pool is normal operation and must not count as a fault, unlike
  // running out of large buffers.
  EXPECT_EQ(llm_test::fault_count(), 0u);
}

FW_TEST(LlmEvent, WithBothLargeBuffersHeldALargeEventIsDroppedWithTheFault) {
  Logged t(chip);
  // The lambda captures nothing, so whatever it shares with the test body has to be static.
  static std::vector<uint8_t*> held;
  static uint32_t sent;
  t.diag.component([] {
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_LARGE])) held.push_back(b);
    sent = LLM_serverStats.sent_events;
    // 58 parameters are above the medium limit of 48, so only the large pool can serve them, and
    // it has no general pool behind it: the result is null.
    EXPECT_EQ(LLM_HCI_AllocEvent(58), nullptr);  // 60 bytes
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(LLM_serverStats.sent_events, sent);
  // The text is compared in full, including the number at its end, so a change to that message
  // needs the same change here.
  EXPECT_TRUE(t.saw_text("FAULT: LLM_HCI_CMN_event: Line: 113"));
}

FW_TEST(LlmEvent, MasksGateTheirEventsAndTheAlwaysSentOnesIgnoreThem) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    // Empties the queue, runs the sender and counts what it queued, freeing each event. The first
    // drain keeps leftovers of an earlier call out of the count.
    auto sent = [](auto send) {
      while (uint8_t* e = take_event()) BT_BufFree(e);
      send();
      uint32_t n = 0;
      while (uint8_t* e = take_event()) BT_BufFree(e), ++n;
      return n;
    };
    auto master_key = [] { LLM_HCI_sendMasterLinkKeyComplete(0, 1, 1); };
    auto change_key = [] { LLM_HCI_sendStatusHandle(0x09, 0, 1); };
    // These six must go out whatever the masks hold. Null features are accepted, and a loopback
    // event that could not be built would show as a count of five.
    auto always = [] {
      LLM_HCI_sendRemoteFeatures(0, 1, nullptr);
      LLM_HCI_sendRemoteVersion(0, 1, 7, 0xFFFF, 1);
      LLM_HCI_sendClockOffsetComplete(0, 1, 0);
      LLM_HCI_sendRemoteExtFeatures(0, 1, 1, 2, nullptr);
      LLM_HCI_sendIoCapabilityResponse(kAddr, 1, 0, 3);
      static const uint8_t kLoop[3] = {0x09, 0x0C, 0x00};
      if (uint8_t* e = LLM_HCI_BuildLoopbackEvent(kLoop)) LLM_HCI_SendEvent(e);
    };
    EXPECT_EQ(sent(master_key), 1u);
    EXPECT_EQ(sent(change_key), 1u);
    // An event's mask bit is its code minus one: 0x0A is bit 9, so byte 1, value 0x02. Change
    // Connection Link Key Complete, 0x09, is bit 8 next to it and must still pass, which shows
    // that only the one bit was tested.
    SYS_DB_masks[0][1] &= ~0x02;  // bit 9: Master Link Key Complete
    EXPECT_EQ(sent(master_key), 0u);
    EXPECT_EQ(sent(change_key), 1u);
    SYS_DB_masks[0][1] &= ~0x01;  // bit 8
    // Synchronous Connection Changed (bit 44) and Simple Pairing Complete (bit 53).
    auto sync_changed = [] {
      const LLM_HCI_SyncParams sync = {6, 2, 60, 60, 2};
      LLM_HCI_sendSyncConnectionChanged(0, 2, &sync);
    };
    auto pairing_done = [] { LLM_HCI_sendSimplePairingComplete(0, kAddr); };
    // Both bits are set here first, so the result does not depend on the masks' values after boot.
    // Code 0x2D gives bit 44, byte 5 value 0x10; code 0x36 gives bit 53, byte 6 value 0x20.
    SYS_DB_masks[0][5] |= 0x10;
    SYS_DB_masks[0][6] |= 0x20;
    EXPECT_EQ(sent(sync_changed), 1u);
    EXPECT_EQ(sent(pairing_done), 1u);
    SYS_DB_masks[0][5] &= ~0x10;
    SYS_DB_masks[0][6] &= ~0x20;
    EXPECT_EQ(sent(sync_changed), 0u);
    EXPECT_EQ(sent(pairing_done), 0u);
    EXPECT_EQ(sent(change_key), 0u);
    // Sixteen bytes from the first page on cover both event masks, eight bytes each.
    std::fill(&SYS_DB_masks[0][0], &SYS_DB_masks[0][0] + 16, 0);
    EXPECT_EQ(sent(always), 6u);
    // A loopback of a command of 252 or more parameter bytes carries 255.
    uint8_t big[3 + 255] = {0x09, 0x0C, 255};
    // The event returns the command with its three header bytes, so 252 parameters already fill
    // the length byte: 252 + 3 = 255. With 255 the sum is 258, which would wrap to 2 if it were
    // not capped.
    uint8_t* e = LLM_HCI_BuildLoopbackEvent(big);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[1], 255);
    // The builder only returns the event; since it is not sent, the test still owns the buffer.
    BT_BufFree(e);
  });
}

// Connection Complete: the synchronous handle when one is given, else the link's;
// encryption shows the link's mode only while both encryption flags are set.
FW_TEST(LlmEvent, ConnectionCompleteTakesItsHandleAndEncryptionFromTheLink) {
  auto host = llm_test::boot(chip);
  struct Row {
    uint8_t status;
    bool link;
    uint8_t enc_flags;
    uint16_t sync_handle;
    uint8_t link_type;
    Bytes want;  // the event's parameters
  };
  // The first three rows differ only in the flags: 3 reports mode 2, while 1 or 2 alone reports 0.
  // In the fourth the synchronous handle 0x105, sent as 05 01, replaces the link's 3, yet
  // encryption still comes from the link. The last has no link, so handle and address are zero
  // while status and link type are kept.
  const Row kRows[] = {
      {0, true, 0x03, 0, 1, {0, 3, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1, 2}},
      {0, true, 0x01, 0, 1, {0, 3, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1, 0}},
      {0, true, 0x02, 0, 1, {0, 3, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1, 0}},
      {0, true, 0x03, 0x105, 0, {0, 5, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 2}},
      {0x04, false, 0, 0, 1, {4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "flags " << int{r.enc_flags} << " sync handle " << r.sync_handle);
    static Bytes got;
    static const Row* row;
    row = &r;
    llm_test::on_task(host, [] {
      while (uint8_t* e = take_event()) BT_BufFree(e);
      LLM_LinkRecord link = {};
      link.link_index = 3;
      std::copy(kAddr, kAddr + 6, link.peer_addr);
      link.enc_flags = row->enc_flags;
      // Bit 2 is set as well, so a builder that did not mask the word would report 6 instead of 2.
      link.mode_word = 0x0006;  // encryption mode 2 in bits 0-1
      LLM_HCI_sendConnectionComplete(row->status, row->link ? &link : nullptr, row->sync_handle, row->link_type);
      got.clear();
      if (uint8_t* e = take_event()) {
        // The length byte leaves out the two header bytes, hence 2 + 11 = 13 bytes here. If no
        // event was queued, `got` stays empty and the comparison fails.
        got.assign(e, e + 2 + e[1]);
        BT_BufFree(e);
      }
    });
    Bytes want = {0x03, 11};
    want.insert(want.end(), r.want.begin(), r.want.end());
    EXPECT_EQ(got, want);
  }
}

// One run feeds three checks: the bytes the host received, the raw diag stream, and the host's
// trace as read by btmon and tshark.
FW_TEST(LlmEvent, EveryBuilderDecodesAndNoKeyReachesTheDiagService) {
  Logged t(chip);
  t.diag.component([] {
    // Opens every mask bit so that no builder below is silently skipped, which would upset the
    // event count.
    std::fill(&SYS_DB_masks[0][0], &SYS_DB_masks[0][0] + 16, 0xFF);
    LLM_HCI_sendInquiryComplete(0);
    LLM_HCI_sendConnectionRequest(kAddr, kAddr, 1);
    LLM_HCI_sendDisconnectionComplete(0, 1, 0x13);
    LLM_HCI_sendStatusHandle(0x06, 0, 1);
    LLM_HCI_sendStatusHandle(0x09, 0, 1);
    LLM_HCI_sendStatusHandle(0x30, 0, 1);
    // The name event is filled into a buffer reserved beforehand. Its 255 parameters are status,
    // address and a 248-byte name: 1 + 6 + 248.
    LLM_HCI_sendRemoteNameComplete(LLM_HCI_AllocEvent(255), 0, kAddr, nullptr);
    LLM_HCI_sendEncryptionChange(0, 1, 1);
    LLM_HCI_sendMasterLinkKeyComplete(0, 1, 5);
    LLM_HCI_sendRemoteFeatures(0, 1, kFeatures);
    LLM_HCI_sendRemoteVersion(0, 1, 7, 0xFFFF, 0x07D3);
    LLM_HCI_sendQosSetupComplete(0, 1, 1, 40);
    LLM_HCI_sendFlowSpecComplete(0, 1, 1, 40);
    LLM_HCI_sendRoleChange(0, kAddr, true);
    LLM_HCI_sendModeChange(0, 1, 2, 800);
    for (uint8_t code : {0x16, 0x17, 0x31, 0x34, 0x35}) LLM_HCI_sendAddrEvent(code, kAddr);
    LLM_HCI_sendMaxSlotsChange(1, 5);
    LLM_HCI_sendClockOffsetComplete(0, 1, 0x1234);
    LLM_HCI_sendPacketTypeChanged(0, 1, LLM_LINK_ACL, 0xCC18);
    LLM_HCI_sendPageScanRepetitionChange(kAddr, 5);
    LLM_HCI_sendRemoteExtFeatures(0, 1, 1, 2, kFeatures);
    const LLM_HCI_SyncParams sync = {6, 2, 60, 60, 2};
    LLM_HCI_sendSyncConnectionComplete(0, 2, kAddr, 2, &sync);
    LLM_HCI_sendSyncConnectionComplete(0x0D, 2, kAddr, 2, nullptr);
    LLM_HCI_sendSyncConnectionChanged(0, 2, &sync);
    const uint16_t ssr[4] = {0x10, 0x10, 0, 0};
    LLM_HCI_sendSniffSubrating(0, 1, ssr);
    LLM_HCI_sendIoCapabilityResponse(kAddr, 1, 0, 3);
    LLM_HCI_sendAddrValue(0x33, kAddr, 123456);
    LLM_HCI_sendAddrValue(0x3B, kAddr, 654321);
    LLM_HCI_sendSimplePairingComplete(0, kAddr);
    LLM_HCI_sendSupervisionTimeoutChanged(1, 0x7D00);
    LLM_HCI_sendKeypressNotification(kAddr, 2);
    LLM_HCI_sendRemoteHostFeatures(kAddr, kFeatures);
    LLM_HCI_sendPayloadTimeoutExpired(1);
    LLM_HCI_sendLinkKeyNotification(kAddr, kKey, 8);
    // Fills the caller's buffer: 23 parameters and the header make the 25 bytes it needs.
    LLM_HCI_sendReturnLinkKey(LLM_HCI_AllocEvent(23), kAddr, kKey);
  });
  t.bt.host.settle();
  // Key type 8 reaches a host without Secure Connections support as 5.
  auto notification = std::find_if(t.bt.host.events.begin(), t.bt.host.events.end(),
                                   [](const Bytes& e) { return e[0] == 0x18; });
  ASSERT_NE(notification, t.bt.host.events.end());
  EXPECT_EQ(notification->back(), 5);
  // One event per send above, the address loop giving five. A builder call added there raises this
  // number, and an unexpected extra event also fails it.
  EXPECT_EQ(t.bt.host.events.size(), 39u);
  // The fields of the events whose code comes once, in the order the host reads them.
  const Bytes a(kAddr, kAddr + 6);
  // Puts the address between the bytes before it, which include code and length, and those after
  // it. Role Change, for example, is 12 08 00, the address, then 01, and its length 8 counts
  // status, address and role.
  auto with_addr = [&a](Bytes head, Bytes tail) {
    head.insert(head.end(), a.begin(), a.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Bytes kExpected[] = {
      {0x05, 4, 0, 1, 0, 0x13},
      {0x08, 4, 0, 1, 0, 1},
      {0x0A, 4, 0, 1, 0, 0},  // a key flag above 1 goes as 0
      {0x0C, 8, 0, 1, 0, 7, 0xFF, 0xFF, 0xD3, 0x07},
      // Token rate and peak bandwidth 0x00040000, latency 40 slots = 25000 us.
      {0x0D, 21, 0, 1, 0, 0, 1, 0, 0, 4, 0, 0, 0, 4, 0, 0xA8, 0x61, 0, 0, 0, 0, 0, 0},
      // Outgoing flow; token bucket size 0xFFFFFFFF.
      {0x21, 22, 0, 1, 0, 0, 0, 1, 0, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 4, 0, 0xA8, 0x61, 0, 0},
      with_addr({0x12, 8, 0}, {1}),
      {0x14, 6, 0, 1, 0, 2, 0x20, 0x03},
      {0x1B, 3, 1, 0, 5},
      {0x1C, 5, 0, 1, 0, 0x34, 0x12},
      {0x23, 13, 0, 1, 0, 1, 2, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87},
      with_addr({0x20, 7}, {1}),  // a repetition mode above 2 goes as 1
      {0x2D, 9, 0, 2, 0, 6, 2, 60, 0, 60, 0},
      {0x2E, 11, 0, 1, 0, 0x10, 0, 0x10, 0, 0, 0, 0, 0},
      with_addr({0x32, 9}, {1, 0, 3}),
      with_addr({0x3C, 7}, {2}),
      with_addr({0x36, 7, 0}, {}),
      {0x38, 4, 1, 0, 0x00, 0x7D},
  };
  for (const Bytes& want : kExpected) {
    SCOPED_TRACE(testing::Message() << "event 0x" << std::hex << int{want[0]});
    std::vector<Bytes> got;
    for (const Bytes& e : t.bt.host.events)
      if (e[0] == want[0]) got.push_back(e);
    // Comparing the whole list catches a missing or repeated event as well as a wrong byte, so a
    // code that is sent twice, such as 0x2C, cannot be put in the table.
    EXPECT_EQ(got, std::vector<Bytes>{want});
  }
  // The host's key, PIN, passkey and OOB replies are logged without those bytes.
  Bytes key_reply = {0x0B, 0x04, 22, 1, 2, 3, 4, 5, 6};
  key_reply.insert(key_reply.end(), kKey, kKey + 16);
  Bytes pin_reply = {0x0D, 0x04, 23, 1, 2, 3, 4, 5, 6, 16};
  pin_reply.insert(pin_reply.end(), kKey, kKey + 16);
  Bytes oob_reply = {0x30, 0x04, 38, 1, 2, 3, 4, 5, 6};
  oob_reply.insert(oob_reply.end(), kKey, kKey + 16);
  oob_reply.insert(oob_reply.end(), kKey, kKey + 16);
  const Bytes passkey_reply = {0x2E, 0x04, 10, 1, 2, 3, 4, 5, 6, 0x87, 0xD6, 0x12, 0x00};  // 1234567
  for (const Bytes& c : {key_reply, pin_reply, oob_reply, passkey_reply}) bt_test::exchange(t.bt, c);
  t.diag.pump();
  // The first six key bytes are searched because they occur nowhere else in the test data. A later
  // piece such as 11 22 33 44 55 66 would also match the address, which is no secret. The same
  // marker covers both key events and the three replies built from kKey.
  const Bytes marker(kKey, kKey + 6);
  EXPECT_EQ(std::search(t.diag.raw.begin(), t.diag.raw.end(), marker.begin(), marker.end()), t.diag.raw.end());
  // Neither the passkey the host typed nor the one the notification shows is logged.
  for (const Bytes& passkey : {Bytes{0x87, 0xD6, 0x12, 0x00}, Bytes{0xF1, 0xFB, 0x09, 0x00}})  // 654321
    EXPECT_EQ(std::search(t.diag.raw.begin(), t.diag.raw.end(), passkey.begin(), passkey.end()), t.diag.raw.end());
  // Without this check the searches above would also pass on a log that recorded nothing.
  EXPECT_FALSE(t.diag.decoder.logs.empty());  // the packet log was on

  // The trace must be written out before the two tools open the file.
  t.bt.host.flush_snoop();
  std::string btmon = run_tool("btmon -r " + t.bt.host.snoop_path());
  EXPECT_EQ(btmon.find("invalid packet size"), std::string::npos) << btmon;
  std::string bad = run_tool("tshark -r " + t.bt.host.snoop_path() + " -Y _ws.malformed -T fields -e frame.number", false);
  // The filter prints the frame number of each malformed packet, so empty output means there were
  // none.
  EXPECT_EQ(bad, "") << bad;
}
