/*
 * Runs the controller on a simulated chip and checks what a diagnostic host decodes from its logs,
 * fault messages, hex dumps and trace lines, then tests the byte ring on its own. Most log tests
 * follow one path: a Logged object connects the diag host and opens its masks, send() issues a
 * command and pumps the diag link, and the assertions read the decoder's logs and messages. The
 * masks must be open before the first command, because the tests count records from there. Tests
 * declared with plain TEST need no chip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bt_dbg.h"
#include "bt_trace.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"

using namespace bt_test;

namespace {

// Sixteen bytes, the size of a link key, so that a command can carry them as its key and the test
// can search the diag output for the whole run.
const Bytes kMarker = {0xC0, 0xFF, 0xEE, 0x5A, 0xA5, 0x11, 0x22, 0x33,
                       0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB, 0xCD};

// Members are initialised in declaration order, so bt exists before diag connects to the same
// chip.
struct Logged {
  explicit Logged(sim::Chip& chip) : bt(chip), diag(chip) {
    diag.connect();
    diag.enable_messages(0x1f);
    // 258 bytes of 0xFF set all 2064 mask bits, so no log code the mask covers is filtered out.
    diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  }
  // Events are cleared first so that the wait counts this command's answers and not older ones.
  // The tests pass recorded = false with events = 0 for the truncated command, which gets no
  // answer.
  void send(const Bytes& cmd, size_t events, bool recorded = true) {
    bt.host.events.clear();
    EXPECT_TRUE(recorded ? bt.host.command(cmd) : bt.host.command_unrecorded(cmd));
    bt.host.wait_events(events, kBound);
    bt.host.settle();
    diag.pump();
  }
  // Returns payloads in order of arrival since the diag host connected; nothing here empties the
  // decoder, so back() is the newest record.
  std::vector<Bytes> logs(uint16_t code) {
    std::vector<Bytes> out;
    for (const sim::DiagLog& l : diag.decoder.logs)
      if (l.code == code) out.push_back(l.payload);
    return out;
  }
  size_t faults() {
    return std::count_if(diag.decoder.messages.begin(), diag.decoder.messages.end(),
                         [](const sim::DiagMessage& m) {
                           // rfind from position 0 is a prefix test. The prefix stops before the
                           // line number, so moving code in the source does not break the count.
                           return m.text.rfind("FAULT: PFAL_SMDL: Line: ", 0) == 0;
                         });
  }
  Bt bt;
  diag_test::Host diag;
};

// Appends the marker and rewrites the parameter length in byte 2, so head needs at least its three
// header bytes. The nine-byte key reply grows to 25 bytes and gets length 22: a 6-byte address and
// a 16-byte key.
Bytes with_marker(Bytes head) {
  for (uint8_t b : kMarker) head.push_back(b);
  head[2] = static_cast<uint8_t>(head.size() - 3);
  return head;
}

}  // namespace

FW_TEST(BtLog, PacketsAndFaultsReachTheDiagServiceButKeysNever) {
  Logged t(chip);
  t.send({0x03, 0x0C, 0x00}, 1);
  // Compares the complete list, so a duplicate record of the Reset would fail as well as a lost
  // one.
  EXPECT_EQ(t.logs(BT_DBG_LOG_HCI_CMD), (std::vector<Bytes>{{0x03, 0x0C, 0x00}}));
  // A command whose length field claims more than the port delivered.
  t.send({0x03, 0x0C, 0x05}, 0, false);
  // The header announces 3 + 5 = 8 bytes but three arrive, so the port reader reports one fault
  // and drops the command.
  EXPECT_EQ(t.faults(), 1u);
  // Link Key Request Reply (address, key) and the LE vendor key write carry the
  // marker key; a plain command shows the link manager's log works.
  t.send(with_marker({0x0B, 0x04, 0, 1, 2, 3, 4, 5, 6}), 1);
  t.send(with_marker({0x55, 0xFD, 0, 0x02}), 2);
  t.send({0x14, 0x0C, 0x00}, 1);
  // Without this check, the search below would also pass if command logging had simply stopped.
  EXPECT_EQ(t.logs(BT_DBG_LOG_HCI_CMD).back(), (Bytes{0x14, 0x0C, 0x00}));
  auto& raw = t.diag.raw;
  // The raw bytes are searched as well as the decoded payloads, so a key outside a decoded log
  // record is found too.
  EXPECT_EQ(std::search(raw.begin(), raw.end(), kMarker.begin(), kMarker.end()), raw.end());
  for (const sim::DiagLog& l : t.diag.decoder.logs)
    EXPECT_EQ(std::search(l.payload.begin(), l.payload.end(), kMarker.begin(), kMarker.end()),
              l.payload.end());
}

// LMP records are {link index, length, PDU}: the opcode byte is the third.
TEST(BtLogKeys, LmpRecordsCarryingKeysAreKnownByTheirOpcode) {
  struct Case {
    uint8_t opcode;
    bool key;
  };
  const Case cases[] = {{8, true}, {9, true}, {17, true}, {61, true}, {65, true}, {3, false}, {37, false}};
  for (const Case& c : cases) {
    // An LMP opcode sits in the upper seven bits of its byte, with the transaction bit below:
    // opcode 8 becomes 8 << 1 | 1 = 0x11.
    const uint8_t rec[] = {5, 17, static_cast<uint8_t>(c.opcode << 1 | 1), 0xAA};
    EXPECT_EQ(PFAL_DBG_CarriesKey(BT_DBG_PKT_LMP_TX, rec, sizeof rec), c.key) << int(c.opcode);
    EXPECT_EQ(PFAL_DBG_CarriesKey(BT_DBG_PKT_LMP_RX, rec, sizeof rec), c.key) << int(c.opcode);
  }
  // The record ends before the opcode byte, so the answer must be false even though its first byte
  // would pass for opcode 8.
  const uint8_t short_rec[] = {8 << 1, 1};
  EXPECT_FALSE(PFAL_DBG_CarriesKey(BT_DBG_PKT_LMP_TX, short_rec, sizeof short_rec));
}

FW_TEST(BtLog, LinkManagerPacketsAreNamed) {
  Logged t(chip);
  t.diag.component([] {
    // The expected text takes its length from byte 3 and its opcode from byte 4. The 9 is printed
    // as given, although only six bytes follow it.
    static const uint8_t kPdu[] = {0x03, 0x00, 0x00, 0x09, 0x0C, 1, 2, 3, 4, 5};  // LL_VERSION_IND
    PFAL_DBG_LogPacket(0, BT_DBG_PKT_LE_CPDU_RX, kPdu, sizeof kPdu);
    static const uint8_t kHigh[] = {0x03, 0x00, 0x00, 0x01, 0x30};
    PFAL_DBG_LogPacket(0, BT_DBG_PKT_LE_CPDU_TX, kHigh, sizeof kHigh);
    // The third byte comes out as h:7; the first two select the state and event names.
    static const uint8_t kStep[] = {1, 2, 7};
    PFAL_DBG_LogPacket(0, BT_DBG_PKT_LLM_SEQ, kStep, sizeof kStep);
    PFAL_DBG_LogPacket(0, BT_DBG_PKT_LLM_LM, kStep, 2);  // too short: nothing
  });
  std::vector<std::string> texts;
  for (const sim::DiagMessage& m : t.diag.decoder.messages)
    if (m.text.rfind("LE CPDU", 0) == 0 || m.text.rfind("LLM ", 0) == 0) texts.push_back(m.text);
  // Comparing the full list also checks the order, and that the two-byte record added no line with
  // either prefix.
  EXPECT_EQ(texts, (std::vector<std::string>{"LE CPDU RX: LL_VERSION_IND, c: 0x C, len:9",
                                             "LE CPDU TX: LL_UNKNOWN, c: 0x30, len:1",
                                             "LLM SEQ h:7, st: LMP_PROCsAUTHEN_W4_HOST_LINK_KEY, ev:LMP_PROCeSTART_AUTHENTICATION"}));
}

FW_TEST(BtLog, ALogMaskOfZeroSilencesTheLogs) {
  Logged t(chip);
  t.send({0x0B, 0xFC, 0x05, 0x01, 38, 0x02, 0x00, 0x00}, 2);  // item 38: mask 0
  // Counted after the mask command, so any records that command itself produced are not held
  // against the test.
  size_t logs = t.diag.decoder.logs.size();
  t.send({0x03, 0x0C, 0x00}, 1);
  t.send({0x03, 0x0C, 0x05}, 0, false);
  EXPECT_EQ(t.diag.decoder.logs.size(), logs);
  // The zero mask silences fault messages too; the same truncated command gives one fault in the
  // first test.
  EXPECT_EQ(t.faults(), 0u);
}

FW_TEST(BtLog, FaultRecordKeepsTheFirstFaultsFileTail) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    PFAL_DBG_Fault("PFAL_DBG_hci_vendor", 354);
    PFAL_DBG_Fault("short", 9);
  });
  const PFAL_DBG_FaultRecord* r = PFAL_DBG_GetFaultRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 2);
  // The 19-character name keeps its last 14 characters, so the leading PFAL_ is lost. The second
  // fault raises the count but leaves the file and line alone.
  EXPECT_STREQ(r->first_file, "DBG_hci_vendor");
  EXPECT_EQ(r->first_line, 354);
}

FW_TEST(BtLog, HexDumpAndTraceLinesReachTheDiagService) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  host.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  host.component([] {
    uint8_t data[20];
    for (uint8_t i = 0; i < 20; ++i) data[i] = i;
    PFAL_DBG_HexDump(0, "blk", data, sizeof data);
  });
  std::vector<std::string> dump;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.rfind("DUMP:", 0) == 0) dump.push_back(m.text);
  // Twenty bytes make rows of 8, 8 and 4 between the header line and the closing dash.
  EXPECT_EQ(dump, (std::vector<std::string>{
                      "DUMP: blk  L= 20",
                      "DUMP: 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07",
                      "DUMP: 0x08 0x09 0x0a 0x0b 0x0c 0x0d 0x0e 0x0f",
                      "DUMP: 0x10 0x11 0x12 0x13", "DUMP: -"}));
  // The log copy: data then name, cut at the log buffer's payload.
  ASSERT_FALSE(host.decoder.logs.empty());
  const sim::DiagLog& rec = host.decoder.logs.back();
  EXPECT_EQ(rec.code, PF_DBG_LOG_HEXDUMP);
  // 20 data bytes plus the three letters of the name make 23.
  EXPECT_EQ(rec.payload.size(), 23u);

  // Trace lines: the line after which the ring cannot take another whole one has
  // the HIF workloop drain it to the diag service; new lines go to the other ring.
  static BT_ByteRing* first;
  host.component([] {
    first = PF_DBG_ActiveRing();
    for (int i = 0; i < 32; ++i) PF_DBG_Printf(1, "line %d", i);  // 1920 bytes: kept
  });
  // 1920 / 32 = 60 bytes a line, however short the text. By the figures here 119 bytes are still
  // free, enough for one more line, so the ring is not switched yet.
  EXPECT_EQ(BT_ByteRingCount(first), 1920u);
  EXPECT_EQ(PF_DBG_ActiveRing(), first);
  // This line leaves 59 free bytes, one short of a whole line, which triggers the drain.
  host.component([] { PF_DBG_Printf(1, "line %d", 32); });  // 1980: room for 59 more
  EXPECT_NE(PF_DBG_ActiveRing(), first);
  EXPECT_EQ(BT_ByteRingCount(first), 0u);
  std::vector<std::string> lines;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.rfind("line ", 0) == 0) lines.push_back(m.text);
  // The 32 lines held back and the one that triggered the drain all arrive, so the switch loses
  // none.
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines.back(), "line 32");
}

TEST(BtByteRing, WrapsAroundAndKeepsOneByteFree) {
  uint8_t area[8];
  BT_ByteRing r;
  BT_ByteRingInit(&r, area, sizeof area);
  const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten bytes are offered and seven taken; the return value is the number accepted.
  EXPECT_EQ(BT_ByteRingWrite(&r, in, 10, 1), 7u);  // full at size - 1
  EXPECT_EQ(BT_ByteRingSpace(&r), 0u);
  uint8_t out[8];
  EXPECT_EQ(BT_ByteRingRead(&r, out, 5, 1), 5u);
  // Bytes 6 and 7 are still unread. The 8 goes to the last cell, 9 and 10 to the start of the
  // area.
  EXPECT_EQ(BT_ByteRingWrite(&r, in + 7, 3, 1), 3u);  // across the end
  EXPECT_EQ(BT_ByteRingCount(&r), 5u);
  EXPECT_EQ(BT_ByteRingPeek(&r, 0), 6);
  BT_ByteSpan spans[2];
  EXPECT_EQ(BT_ByteRingReadable(&r, spans), 5u);
  EXPECT_EQ(spans[0].len + spans[1].len, 5u);
  EXPECT_EQ(BT_ByteRingRead(&r, out, 8, 1), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{6, 7, 8, 9, 10}));
}

// The spans around the wrap are exact, peek and poke count from the read pointer
// across the end, and the writable spans leave the one free byte out.
TEST(BtByteRing, SpansPeekAndPokeAcrossTheEnd) {
  uint8_t area[8] = {};
  BT_ByteRing r;
  BT_ByteRingInit(&r, area, sizeof area);
  const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t out[8];
  (void)BT_ByteRingWrite(&r, in, 5, 1);
  (void)BT_ByteRingRead(&r, out, 5, 1);  // read and write at 5
  BT_ByteSpan w[2];
  // Empty with both pointers at 5: three cells up to the end and four from the start. Cell 4, just
  // before the read pointer, stays free so that a full ring differs from an empty one.
  EXPECT_EQ(BT_ByteRingWritable(&r, w), 7u);
  EXPECT_EQ(w[0].at, area + 5);
  EXPECT_EQ(w[0].len, 3u);
  EXPECT_EQ(w[1].at, area);
  EXPECT_EQ(w[1].len, 4u);
  EXPECT_EQ(BT_ByteRingWrite(&r, in, 5, 1), 5u);
  BT_ByteSpan s[2];
  EXPECT_EQ(BT_ByteRingReadable(&r, s), 5u);
  EXPECT_EQ(s[0].at, area + 5);
  EXPECT_EQ(s[0].len, 3u);
  EXPECT_EQ(s[1].at, area);
  EXPECT_EQ(s[1].len, 2u);
  EXPECT_EQ(BT_ByteRingPeek(&r, 3), 4);  // past the end: area[0]
  // Offset 4 from read position 5 is cell (5 + 4) % 8 = 1.
  BT_ByteRingPoke(&r, 4, 0xEE);
  EXPECT_EQ(area[1], 0xEE);
  // Readable when nothing wraps: one span.
  BT_ByteRingReset(&r);
  (void)BT_ByteRingWrite(&r, in, 3, 1);
  EXPECT_EQ(BT_ByteRingReadable(&r, s), 3u);
  EXPECT_EQ(s[0].len, 3u);
  // The second span is given length 0, so a caller can walk both spans without a special case.
  EXPECT_EQ(s[1].len, 0u);
}

// With the flag 0 the other side is one device register: every byte written comes
// from it, and a read leaves the last byte in it.
FW_TEST(BtByteRing, TheRegisterSideIsOneAddress) {
  bt_test::Bt bt(chip);
  static uint32_t wrote, read, last;
  static uint8_t got[4];
  // The function passed in captures nothing, so results come back through statics and are checked
  // once the task has run.
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] {
    static uint8_t area[8];
    BT_ByteRing r;
    BT_ByteRingInit(&r, area, sizeof area);
    constexpr uint32_t kReg = 0xFB3FF0D8;
    out_dword(kReg, 0x5A);
    // The source address does not advance, so four reads of the register put 0x5A in the ring four
    // times.
    wrote = BT_ByteRingWrite(&r, reinterpret_cast<const void*>(uintptr_t{kReg}), 4, 0);
    for (int i = 0; i < 4; ++i) got[i] = BT_ByteRingPeek(&r, static_cast<uint32_t>(i));
    const uint8_t in[3] = {1, 2, 3};
    BT_ByteRingReset(&r);
    (void)BT_ByteRingWrite(&r, in, 3, 1);
    // 1, 2 and 3 all go to the same address, so the register ends up holding 3.
    read = BT_ByteRingRead(&r, reinterpret_cast<void*>(uintptr_t{kReg}), 3, 0);
    last = in_dword(kReg) & 0xFF;
  }, 100 * bt_test::kMs));
  EXPECT_EQ(wrote, 4u);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(last, 3u);
}
