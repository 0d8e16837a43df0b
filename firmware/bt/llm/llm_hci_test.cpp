// The link manager through the host's command port: command checks, settings,
// informational commands, the credit, event pools and filters. Every trace is
// decoded by btmon and tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_filter.h"
#include "llm_hci_cmd.h"
#include "llm_hci_cmd_table.h"
#include "llm_hci_event.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "slc_notify.h"
#include "sys_db.h"

using namespace bt_test;

namespace {

Bytes cmd(uint16_t opcode, Bytes params = {}) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  b.insert(b.end(), params.begin(), params.end());
  return b;
}
Bytes cs(uint8_t status, uint16_t opcode) {
  return {0x0F, 4, status, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
}
Bytes cc_of(uint16_t opcode, Bytes ret) {
  Bytes b = {0x0E, static_cast<uint8_t>(3 + ret.size()), 0x01, static_cast<uint8_t>(opcode),
             static_cast<uint8_t>(opcode >> 8)};
  b.insert(b.end(), ret.begin(), ret.end());
  return b;
}
// The one event a command brought (empty when not exactly one). A command that
// breaks its own format on purpose is left out of the trace.
Bytes answer(Bt& bt, const Bytes& c, bool recorded = true) {
  bt.host.events.clear();
  EXPECT_TRUE(recorded ? bt.host.command(c) : bt.host.command_unrecorded(c));
  bt.host.wait_events(1, kBound);
  bt.host.settle();
  return bt.host.events.size() == 1 ? bt.host.events[0] : Bytes{};
}

// Both decoders read the trace without a complaint. A command refused by its
// check is answered with the status alone, which tshark's dissectors of some
// opcodes take as cut short: with `refusals` those replies are left out.
void expect_clean_trace(BtHost& host, bool refusals = false) {
  host.flush_snoop();
  std::string btmon = run_tool("btmon -r " + host.snoop_path());
  EXPECT_EQ(btmon.find("invalid packet size"), std::string::npos) << btmon;
  std::string filter = refusals ? "_ws.malformed && !(bthci_evt.status > 0)" : "_ws.malformed";
  std::string bad = run_tool("tshark -r " + host.snoop_path() + " -Y '" + filter + "' -T fields -e frame.number", false);
  EXPECT_EQ(bad, "") << bad;
}

}  // namespace

FW_TEST(LlmHci, CommandsAreCheckedAgainstTheTableAndAnsweredInTheirReplyKind) {
  Bt bt(chip);
  Bytes no_events = {0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0x5F, 0x40, 0xE3};  // bit 11 clear
  const struct {
    Bytes command;
    Bytes reply;
    bool recorded;
  } kCases[] = {
      {cmd(0x0407, {1, 0, 2}), cs(0x12, 0x0407), false},
      {cmd(0x0407, {1, 0, 2, 0}), cs(0x02, 0x0407), true},  // passes the check; no connection at handle 1
      {cmd(0x0444), cc_of(0x0444, {0x01}), false},
      {cmd(0x2022), cc_of(0x2022, {0x01}), false},
      {cmd(0x1C01), cc_of(0x1C01, {0x01}), true},
      {cmd(0x0C13, Bytes(249, 'a')), cc_of(0x0C13, {0x12}), false},
      {cmd(0xFD57, {9}), cc_of(0xFD57, {0x12}), true},
      {cmd(0x0C01, no_events), cc_of(0x0C01, {0x00}), true},
      {cmd(0x041D, {1, 0}), cs(0x0C, 0x041D), true},
      {cmd(0x0C11, {1, 1, 2, 3}), cc_of(0x0C11, {0x12}), false},          // one key is 22 bytes
      {cmd(0x0C3A, {2, 0x00, 0x8B, 0x9E}), cc_of(0x0C3A, {0x12}), false},  // two LAPs are 6 bytes
      {cmd(0x0C05, {2, 2, 1, 2, 3, 4, 5, 6}), cc_of(0x0C05, {0x12}), false},  // no auto-accept flag
      {cmd(0x0C05, {1, 1, 1, 2, 3}), cc_of(0x0C05, {0x12}), false},
      {cmd(0x0C05, {2, 1, 1, 2, 3, 4, 5, 6}), cc_of(0x0C05, {0x12}), false},  // class and mask without the flag
      {cmd(0x0C05, {1, 0, 5}), cc_of(0x0C05, {0x12}), false},                 // "all devices" takes no condition
      {cmd(0x0C05, {1, 1, 5, 1, 2}), cc_of(0x0C05, {0x12}), false},           // a class and mask are 6 bytes
      {cmd(0x0C78, {1, 0, 5, 1}), cc_of(0x0C78, {0x12}), false},              // 5 data bytes announced, 1 sent
      {cmd(0x0C05), cc_of(0x0C05, {0x12}), false},
      {cmd(0x0C05, {1, 1}), cc_of(0x0C05, {0x12}), false},  // a class condition without its 6 bytes
      {cmd(0x0C13, Bytes(1, 'a')), cc_of(0x0C13, {0x00}), false},  // a name of one byte (the trace's decoders want 248)
      {cmd(0x0C1C, {0x02, 0x10, 0x12, 0x00}), cc_of(0x0C1C, {0x12}), true},  // interval above 0x1000
      {cmd(0x0C1C, {0x00, 0x08, 0x10, 0x00}), cc_of(0x0C1C, {0x12}), true},  // window below 0x11
      {cmd(0x040D, Bytes{1, 2, 3, 4, 5, 6, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       cc_of(0x040D, {0x12, 1, 2, 3, 4, 5, 6}), true},  // a PIN of 17 bytes
      {cmd(0x040D, Bytes{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       cc_of(0x040D, {0x02, 1, 2, 3, 4, 5, 6}), true},  // a PIN of 0 passes; no such link
  };
  for (const auto& c : kCases)
    EXPECT_EQ(answer(bt, c.command, c.recorded), c.reply) << std::hex << c.command[0] + c.command[1] * 256;

  // A malformed command in a batch ends it; the rest is answered at the next event,
  // which the link manager raises itself: no command waits for the host's next one.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0C09)));
  ASSERT_TRUE(bt.host.command_unrecorded(cmd(0x0407, {1})));
  ASSERT_TRUE(bt.host.command(cmd(0x0C44)));
  bt.host.settle();
  EXPECT_EQ(bt.host.events, (std::vector<Bytes>{cc_of(0x0C09, {0, 0}), cs(0x12, 0x0407), cc_of(0x0C44, {0, 0})}));
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0C15)));
  bt.host.settle();
  EXPECT_EQ(bt.host.events, (std::vector<Bytes>{cc_of(0x0C15, {0, 0x40, 0x1F})}));
  expect_clean_trace(bt.host, true);
}

// Stored link keys from the host: three written, the first deleted by address, the
// other two read back by address in order; a read-all flag of 2 is refused.
FW_TEST(LlmHci, StoredLinkKeysAreWrittenDeletedAndReadBack) {
  Bt bt(chip);
  const Bytes addrs[3] = {{1, 2, 3, 4, 5, 6}, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26}};
  Bytes write = {3};
  for (const Bytes& a : addrs) {
    write.insert(write.end(), a.begin(), a.end());
    for (int i = 0; i < 16; ++i) write.push_back(static_cast<uint8_t>(a[0] + i));
  }
  EXPECT_EQ(answer(bt, cmd(0x0C11, write)), cc_of(0x0C11, {0x00, 3}));
  Bytes del = addrs[0];
  del.push_back(0);
  EXPECT_EQ(answer(bt, cmd(0x0C12, del)), cc_of(0x0C12, {0x00, 1, 0}));
  Bytes read_all = addrs[0];
  read_all.push_back(1);
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0C0D, read_all)));
  bt.host.wait_events(3, kBound);
  bt.host.settle();
  ASSERT_EQ(bt.host.events.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    const Bytes& e = bt.host.events[static_cast<size_t>(k)];
    ASSERT_GE(e.size(), 9u);
    EXPECT_EQ(e[0], 0x15) << "Return Link Keys";
    EXPECT_EQ(Bytes(e.begin() + 3, e.begin() + 9), addrs[k + 1]) << k;
  }
  EXPECT_EQ(bt.host.events[2], cc_of(0x0C0D, {0x00, 8, 0, 2, 0}));  // status, max keys, keys read (2 bytes each)
  read_all.back() = 2;
  EXPECT_EQ(answer(bt, cmd(0x0C0D, read_all)), cc_of(0x0C0D, {0x12}));
}

FW_TEST(LlmHci, SettingsReadBackWhatWasWritten) {
  Bt bt(chip);
  Bytes name = {'s', 'e', 'l', 'v', 'a', 'r', 'n'};
  name.resize(248, 0);
  Bytes name_read = {0};
  name_read.insert(name_read.end(), name.begin(), name.end());
  // One manufacturer-data structure fills the 240 bytes: length 239, type 0xFF.
  Bytes eir(241, 0);
  eir[1] = 239;
  eir[2] = 0xFF;
  for (int i = 3; i <= 240; ++i) eir[i] = static_cast<uint8_t>(i);
  Bytes eir_read = {0};
  eir_read.insert(eir_read.end(), eir.begin(), eir.end());
  // A short EIR written over the full one replaces it: the old one's storage is given back first.
  Bytes short_eir(241, 0);
  short_eir[1] = 2, short_eir[2] = 0x09, short_eir[3] = 'x';
  Bytes short_read = {0};
  short_read.insert(short_read.end(), short_eir.begin(), short_eir.end());
  const struct {
    Bytes write;
    uint8_t write_status;
    Bytes read;
    Bytes read_back;
  } kCases[] = {
      {cmd(0x0C0A, {1}), 0, cmd(0x0C09), {0, 1}},
      {cmd(0x0C24, {0x0C, 0x02, 0x5A}), 0, cmd(0x0C23), {0, 0x0C, 0x02, 0x5A}},
      {cmd(0x0C16, {0x00, 0x7D}), 0, cmd(0x0C15), {0, 0x00, 0x7D}},
      {cmd(0x0C18, {0x00, 0x20}), 0, cmd(0x0C17), {0, 0x00, 0x20}},
      {cmd(0x0C13, name), 0, cmd(0x0C14), name_read},
      {cmd(0x0C45, {3}), 0x12, cmd(0x0C44), {0, 0}},
      {cmd(0x0C45, {2}), 0, cmd(0x0C44), {0, 2}},
      {cmd(0x0C43, {2}), 0x12, cmd(0x0C42), {0, 0}},
      {cmd(0x0C43, {1}), 0, cmd(0x0C42), {0, 1}},
      {cmd(0x0C1C, {0x00, 0x08, 0x12, 0x00}), 0, cmd(0x0C1B), {0, 0x00, 0x08, 0x11, 0x00}},
      {cmd(0x0C1E, {0x00, 0x10, 0x00, 0x20}), 0x12, cmd(0x0C1D), {0, 0x00, 0x10, 0x12, 0x00}},
      {cmd(0x0C3A, {2, 0x40, 0x8B, 0x9E, 0x00, 0x8B, 0x9E}), 0, cmd(0x0C39), {0, 1, 0x00, 0x8B, 0x9E}},
      {cmd(0x0C52, eir), 0, cmd(0x0C51), eir_read},
      {cmd(0x0C52, short_eir), 0, cmd(0x0C51), short_read},
      {cmd(0x0C56, {1}), 0, cmd(0x0C55), {0, 1}},
      {cmd(0x0C56, {0}), 0x0C, cmd(0x0C55), {0, 1}},  // no way back from 1
  };
  for (const auto& c : kCases) {
    uint16_t w = static_cast<uint16_t>(c.write[0] | c.write[1] << 8), r = static_cast<uint16_t>(c.read[0] | c.read[1] << 8);
    EXPECT_EQ(answer(bt, c.write), cc_of(w, {c.write_status})) << std::hex << w;
    EXPECT_EQ(answer(bt, c.read), cc_of(r, c.read_back)) << std::hex << r;
  }
  expect_clean_trace(bt.host);
}

// HCI Reset returns the host's settings to the values a host stack expects of a
// controller just reset, whatever was written before.
FW_TEST(LlmHci, ResetReturnsTheHostSettingsToTheirDefaults) {
  Bt bt(chip);
  const struct {
    Bytes write;
    Bytes read;
    Bytes after_reset;
  } kCases[] = {
      {cmd(0x0C18, {0x00, 0x40}), cmd(0x0C17), {0, 0x00, 0x20}},  // page timeout 5.12 s
      {cmd(0x0C16, {0x00, 0x7D}), cmd(0x0C15), {0, 0x40, 0x1F}},  // connection accept 5 s
      {cmd(0x0C1A, {2}), cmd(0x0C19), {0, 0}},                    // no scans
      {cmd(0x0C20, {1}), cmd(0x0C1F), {0, 0}},
      {cmd(0x0C45, {2}), cmd(0x0C44), {0, 0}},
      {cmd(0x0C43, {1}), cmd(0x0C42), {0, 0}},
      {cmd(0x0C47, {1}), cmd(0x0C46), {0, 0}},
      {cmd(0x0C2F, {1}), cmd(0x0C2E), {0, 0}},
      {cmd(0x0C2C, {1}), cmd(0x0C2B), {0, 0}},
      {cmd(0x080F, {0x05, 0x00}), cmd(0x080E), {0, 0, 0}},
      {cmd(0x0C26, {0x63, 0x00}), cmd(0x0C25), {0, 0x60, 0x00}},
      {cmd(0x0C3A, {1, 0x00, 0x8B, 0x9E}), cmd(0x0C39), {0, 1, 0x33, 0x8B, 0x9E}},
      {cmd(0x0C6D, {1, 1}), cmd(0x0C6C), {0, 0, 0}},  // no LE host support
  };
  for (const auto& c : kCases)
    EXPECT_EQ(answer(bt, c.write), cc_of(static_cast<uint16_t>(c.write[0] | c.write[1] << 8), {0}));
  Bytes eir(241, 0);
  eir[1] = 2, eir[2] = 0x09, eir[3] = 'x';
  EXPECT_EQ(answer(bt, cmd(0x0C52, eir)), cc_of(0x0C52, {0}));
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x0C03)));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  bt.host.settle();
  ASSERT_EQ(bt.host.events.back(), cc_of(0x0C03, {0}));
  for (const auto& c : kCases) {
    const uint16_t r = static_cast<uint16_t>(c.read[0] | c.read[1] << 8);
    EXPECT_EQ(answer(bt, c.read), cc_of(r, c.after_reset)) << std::hex << r;
  }
  EXPECT_EQ(answer(bt, cmd(0x0C51)), cc_of(0x0C51, Bytes(242, 0))) << "no extended inquiry response";
  expect_clean_trace(bt.host);
}

FW_TEST(LlmHci, InformationalCommandsAnswerTheConfiguredController) {
  Bt bt(chip);
  const struct {
    Bytes command;
    Bytes ret;
  } kCases[] = {
      {cmd(0x1001), {0, 7, 0, 0, 7, 0xFF, 0xFF, 0xD3, 0x07}},
      {cmd(0x1009), {0, 0x56, 0x34, 0x12, 0x00, 0x5A, 0x00}},
      {cmd(0x1003), {0, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87}},
      {cmd(0x1004, {0}), {0, 0, 2, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87}},
      {cmd(0x1004, {1}), {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {cmd(0x1004, {2}), {0, 2, 2, 0x1F, 0x03, 0, 0, 0, 0, 0, 0}},
      {cmd(0x100B), {0, 2, 0x02, 0x05, 0}},
  };
  for (const auto& c : kCases) {
    uint16_t op = static_cast<uint16_t>(c.command[0] | c.command[1] << 8);
    EXPECT_EQ(answer(bt, c.command), cc_of(op, c.ret)) << std::hex << op;
  }
  // btmon names the supported commands; they are the table's, bit for bit.
  Bytes list = answer(bt, cmd(0x1002));
  ASSERT_EQ(list.size(), 2u + 3 + 1 + 64);
  uint8_t expected[33];
  LLM_HCI_SupportedCommands(expected);
  EXPECT_EQ(Bytes(list.begin() + 6, list.begin() + 39), Bytes(expected, expected + 33));
  EXPECT_EQ(Bytes(list.begin() + 39, list.end()), Bytes(31, 0));
  bt.host.flush_snoop();
  std::string btmon = run_tool("btmon -r " + bt.host.snoop_path());
  std::set<std::string> named;
  for (size_t at = btmon.find("(Octet "); at != std::string::npos; at = btmon.find("(Octet ", at + 1)) {
    size_t end = btmon.find(')', at);
    named.insert(btmon.substr(at, end - at));
  }
  size_t bits = 0;
  for (uint8_t b : expected) bits += static_cast<size_t>(__builtin_popcount(b));
  EXPECT_EQ(named.size(), bits) << btmon;
  for (const char* n : {"Read Local Version Information", "Write Simple Pairing Mode", "LE Set Advertising Data",
                        "Write Secure Connections Test Mode", "Read Local Supported Codecs"})
    EXPECT_NE(btmon.find(n), std::string::npos) << n;
  EXPECT_EQ(btmon.find("Receive Synchronization Train"), std::string::npos);  // 0x0444 is not supported
  expect_clean_trace(bt.host);
}

FW_TEST(LlmHci, ACreditOfZeroIsGivenBackAfterTheBatch) {
  Bt bt(chip);
  diag_test::Host task(chip);
  static std::vector<uint8_t*> held;
  task.component([] {
    BT_BufPool& small = BT_StaticPools[BT_POOL_HCI_CMD_SMALL];
    while (small.free_count > 1) held.push_back(BT_BufGet(&small));
  });
  // The command takes the last buffer: its reply carries credit 0, then the
  // credit comes back with a Command Complete for opcode 0 once it is freed.
  auto events = bt_test::exchange(bt, cmd(0x0C09), 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Bytes{0x0E, 5, 0x00, 0x09, 0x0C, 0x00, 0x00}));
  EXPECT_EQ(events[1], (Bytes{0x0E, 4, 0x01, 0x00, 0x00, 0x00}));
  // An HCI Reset leaves the last credit at 1: no credit-restoring event follows it.
  events = bt_test::exchange(bt, cmd(0x0C03), 1);
  EXPECT_EQ(events, (std::vector<Bytes>{cc_of(0x0C03, {0})}));
  EXPECT_EQ(LLM_HCI_lastCredit, 1);
  task.component([] {
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(bt_test::exchange(bt, cmd(0x0C09)), (std::vector<Bytes>{cc_of(0x0C09, {0, 0})}));
  expect_clean_trace(bt.host);
}

// The extended inquiry response goes in the first packet, DM1 to DH5, that the
// local features' slots allow, that holds its significant bytes and, when FEC is
// required, that is FEC coded; none gives 0x36.
FW_TEST(LlmHci, TheEirTakesTheFirstPacketThatHoldsIt) {
  Bt bt(chip);
  const struct {
    uint8_t slots;  // feature byte 0 bits 0-1: 3-slot, 5-slot packets
    uint8_t fec;
    uint32_t length;
    uint8_t status, packet;
  } kRows[] = {
      {3, 0, 17, 0, 3},      {3, 0, 18, 0, 4},   {3, 1, 18, 0, 10},     {3, 0, 28, 0, 10},
      {3, 0, 122, 0, 11},    {3, 1, 122, 0, 14}, {3, 0, 184, 0, 14},    {3, 0, 225, 0, 15},
      {3, 1, 225, 0x36, 0},  {0, 0, 27, 0, 4},   {0, 0, 28, 0x36, 0},   {0, 1, 18, 0x36, 0},
      {1, 0, 183, 0, 11},    {1, 0, 184, 0x36, 0}, {2, 0, 122, 0, 14}, {2, 1, 17, 0, 3},
  };
  static uint8_t slots;
  static uint8_t stored_packet, stored_length;
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "slots " << int{r.slots} << " FEC " << int{r.fec} << " length " << r.length);
    slots = r.slots;
    llm_test::on_task(chip, [] {
      LLM_localDevice.features[0] = static_cast<uint8_t>((LLM_localDevice.features[0] & ~3) | slots);
      LLM_hciSettings.eir_packet_type = 0xEE;
    });
    Bytes eir(241, 0);
    eir[0] = r.fec;
    for (uint32_t i = 1; i <= r.length; ++i) eir[i] = 0x41;
    EXPECT_EQ(answer(bt, cmd(0x0C52, eir), false), cc_of(0x0C52, {r.status}));
    llm_test::on_task(chip, [] {
      stored_packet = LLM_hciSettings.eir_packet_type;
      stored_length = LLM_hciSettings.eir_length;
    });
    if (r.status) continue;
    EXPECT_EQ(stored_packet, r.packet);
    EXPECT_EQ(stored_length, r.length) << "the significant length";
  }
}

// Write Page Scan Activity: the interlace flag with scan type 1 and an interval
// above twice the (stored) window; the repetition mode R0 when window equals
// interval, R1 up to 0x800, else R2.
FW_TEST(LlmHci, PageScanActivitySetsTheInterlaceAndTheRepetitionMode) {
  Bt bt(chip);
  const struct {
    uint8_t type;
    uint16_t interval, window;
    bool interlace;
    uint8_t mode;
  } kRows[] = {
      {1, 0x0800, 0x0400, false, 1}, {1, 0x0801, 0x0400, true, 2}, {0, 0x1000, 0x0012, false, 2},
      {1, 0x1000, 0x1000, false, 0}, {1, 0x0023, 0x0012, true, 1}, {1, 0x0022, 0x0011, false, 1},
      {0, 0x0800, 0x0800, false, 0},
  };
  static bool interlace;
  static uint8_t mode;
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "type " << int{r.type} << " interval " << r.interval << " window " << r.window);
    EXPECT_EQ(answer(bt, cmd(0x0C47, {r.type})), cc_of(0x0C47, {0}));
    EXPECT_EQ(answer(bt, cmd(0x0C1C, {static_cast<uint8_t>(r.interval), static_cast<uint8_t>(r.interval >> 8),
                                      static_cast<uint8_t>(r.window), static_cast<uint8_t>(r.window >> 8)})),
              cc_of(0x0C1C, {0}));
    llm_test::on_task(chip, [] {
      interlace = LLM_hciSettings.page_scan_interlace;
      mode = LLM_hciSettings.page_scan_repetition_mode;
    });
    EXPECT_EQ(interlace, r.interlace);
    EXPECT_EQ(mode, r.mode);
  }
}

FW_TEST(LlmHci, SetEventFilterStoresEachFilterOnceWithinTheFiveEntries) {
  Bt bt(chip);
  auto addr_filter = [](uint8_t last) { return cmd(0x0C05, {2, 2, 1, 2, 3, 4, 5, last, 1}); };
  const uint8_t free_before = BT_StaticPools[BT_POOL_RECORD_SMALL].free_count;
  EXPECT_EQ(answer(bt, addr_filter(6)), cc_of(0x0C05, {0}));
  EXPECT_EQ(answer(bt, addr_filter(6)), cc_of(0x0C05, {0}));  // the same filter again
  EXPECT_EQ(LLM_filterLists[1].count, 1);
  for (uint8_t last = 7; last < 11; ++last) EXPECT_EQ(answer(bt, addr_filter(last)), cc_of(0x0C05, {0}));
  EXPECT_EQ(answer(bt, cmd(0x0C05, {1, 1, 0x0C, 0x02, 0x5A, 0xFF, 0xFF, 0xFF})), cc_of(0x0C05, {0x07}));
  EXPECT_EQ(BT_StaticPools[BT_POOL_RECORD_SMALL].free_count, free_before - 5);
  EXPECT_EQ(answer(bt, cmd(0x0C05, {0})), cc_of(0x0C05, {0}));  // clear all
  EXPECT_EQ(BT_StaticPools[BT_POOL_RECORD_SMALL].free_count, free_before);
  EXPECT_EQ(llm_test::fault_count(), 0u);
  EXPECT_EQ(answer(bt, cmd(0x0C05, {3, 0}), false), cc_of(0x0C05, {0x12}));
  EXPECT_EQ(llm_test::first_fault(), "llm_filter:122");
  EXPECT_EQ(answer(bt, cmd(0x0C05, {1, 8}), false), cc_of(0x0C05, {0x12}));
  EXPECT_EQ(llm_test::fault_count(), 2u);
  expect_clean_trace(bt.host, true);
}
