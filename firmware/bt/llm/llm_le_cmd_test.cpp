// The LE commands from the test host: one table of commands with their
// decoded replies, the interval choice as the initiator keeps it, Create
// Connection Cancel's order of events, the direct test mode's checks, and LE
// Encrypt against libcrypto's AES-128; every trace read by btmon and tshark.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_le.h"
#include "llm_test_task.h"
#include "pfal_rm_hw.h"

using namespace bt_test;

namespace {

Bytes cmd(uint16_t opcode, const Bytes& params = {}) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  for (uint8_t v : params) b.push_back(v);
  return b;
}
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
const Bytes kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

Bytes adv_params(uint16_t min, uint16_t max, uint8_t type, uint8_t map = 7, uint8_t policy = 0) {
  Bytes p;
  le16(p, min);
  le16(p, max);
  p.push_back(type);
  p.push_back(0);
  p.push_back(0);
  p.insert(p.end(), kPeer.begin(), kPeer.end());
  p.push_back(map);
  p.push_back(policy);
  return p;
}
Bytes scan_params(uint16_t interval, uint16_t window, uint8_t policy = 0, uint8_t type = 0) {
  Bytes p = {type};
  le16(p, interval);
  le16(p, window);
  p.push_back(0);
  p.push_back(policy);
  return p;
}
Bytes create_conn(uint16_t min, uint16_t max, uint16_t latency, uint16_t timeout, uint16_t scan_interval = 0x0010,
                  uint16_t scan_window = 0x0010, uint16_t min_ce = 0, uint16_t max_ce = 0) {
  Bytes p;
  le16(p, scan_interval);
  le16(p, scan_window);
  p.push_back(0);  // no white list
  p.push_back(0);
  p.insert(p.end(), kPeer.begin(), kPeer.end());
  p.push_back(0);
  le16(p, min);
  le16(p, max);
  le16(p, latency);
  le16(p, timeout);
  le16(p, min_ce);
  le16(p, max_ce);
  return p;
}
Bytes white_entry(uint8_t last) { return {0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, last}; }

// The status of the one Command Complete or Status of a command.
uint8_t status_of(Bt& bt, const Bytes& c) {
  const auto evs = bt_test::exchange(bt, c);
  for (const Bytes& e : evs) {
    if (e[0] == 0x0E && e.size() >= 6) return e[5];
    if (e[0] == 0x0F && e.size() >= 3) return e[2];
  }
  ADD_FAILURE() << "no reply";
  return 0xFF;
}
Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}
Bytes openssl_aes(const Bytes& key, const Bytes& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(32);
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(16);
  return out;
}

}  // namespace

FW_TEST(LlmLeCommands, EachCommandsChecksAnswerAsTheTableSays) {
  Bt bt(chip);
  struct Row {
    const char* what;
    Bytes command;
    uint8_t status;
  };
  Bytes adv32(32, 0);
  adv32[0] = 32;
  Bytes adv0(32, 0);
  const Row rows[] = {
      {"type 1 ignores its intervals", cmd(0x2006, adv_params(0x0100, 0x0080, 1)), 0x00},
      {"type 2 below 0x00A0", cmd(0x2006, adv_params(0x009F, 0x0100, 2)), 0x12},
      {"type 5", cmd(0x2006, adv_params(0x0100, 0x0100, 5)), 0x12},
      {"no advertising channel", cmd(0x2006, adv_params(0x0100, 0x0100, 0, 0)), 0x12},
      {"advertising data of 32 bytes", cmd(0x2008, adv32), 0x07},
      {"advertising data of 0 bytes", cmd(0x2008, adv0), 0x00},
      {"scan window above the interval", cmd(0x200B, scan_params(0x0008, 0x0010)), 0x12},
      {"short window above a shorter interval", cmd(0x200B, scan_params(0x0001, 0x0002)), 0x00},
      {"scan type 2", cmd(0x200B, scan_params(0x0010, 0x0010, 0, 2)), 0x12},
      {"white list entry", cmd(0x2011, white_entry(1)), 0x00},
      {"the same entry again", cmd(0x2011, white_entry(1)), 0x17},
      {"no data channel (top bits ignored)", cmd(0x2014, {0, 0, 0, 0, 0xE0}), 0x12},
      {"one data channel", cmd(0x2014, {0, 0, 0, 0, 0x10}), 0x00},
      {"latency 0 with 800 / 80 = 10", cmd(0x200D, create_conn(0x50, 0x50, 0, 10)), 0x00},
      {"cancel", cmd(0x200E), 0x00},
      {"latency 10", cmd(0x200D, create_conn(0x50, 0x50, 10, 10)), 0x12},
      {"interval max below min", cmd(0x200D, create_conn(0x60, 0x50, 0, 100)), 0x12},
      {"scan window above the scan interval", cmd(0x200D, create_conn(0x50, 0x50, 0, 100, 0x0100, 0x0200)), 0x12},
      {"8 x timeout below the maximum interval", cmd(0x200D, create_conn(0x50, 0x60, 0, 10)), 0x12},
      {"minimum CE length above the maximum", cmd(0x200D, create_conn(0x50, 0x50, 0, 100, 0x10, 0x10, 3, 2)), 0x12},
      {"advertising minimum equal to its maximum", cmd(0x2006, adv_params(0x0100, 0x0100, 0)), 0x00},
      {"transmitter test payload 3", cmd(0x201E, {0, 10, 3}), 0x11},
      {"transmitter test length 0x26", cmd(0x201E, {0, 0x26, 0}), 0x12},
      {"transmitter test channel 40", cmd(0x201E, {40, 10, 0}), 0x12},
      {"receiver test channel 40", cmd(0x201D, {40}), 0x12},
      {"connection update on 0x0FFF", cmd(0x2013, {0xFF, 0x0F, 6, 0, 6, 0, 0, 0, 10, 0, 0, 0, 0, 0}), 0x02},
      {"read remote features of no link", cmd(0x2016, {0x05, 0x00}), 0x02},
      {"LTK reply to no link", cmd(0x201A, Bytes(18, 0)), 0x02},
      {"cancel without an initiator", cmd(0x200E), 0x0C},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(status_of(bt, r.command), r.status);
  }
  llm_test::on_task(chip, [] { EXPECT_EQ(LLM_leAdvSets[0].adv.length, 0); });

  // White-list changes while scanning with white-list filtering.
  EXPECT_EQ(status_of(bt, cmd(0x200B, scan_params(0x0010, 0x0008, 1))), 0x00);
  EXPECT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0x00);
  EXPECT_EQ(status_of(bt, cmd(0x2011, white_entry(2))), 0x0C);
  EXPECT_EQ(status_of(bt, cmd(0x2010)), 0x0C);
  EXPECT_EQ(status_of(bt, cmd(0x200B, scan_params(0x0010, 0x0008))), 0x0C);  // scanning
  EXPECT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0x0C);
  EXPECT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0x00);
  EXPECT_EQ(status_of(bt, cmd(0x2011, white_entry(2))), 0x00);

  // Fixed replies: supported states, white list size, test end without a test.
  EXPECT_EQ(bt_test::exchange(bt, cmd(0x201C)).front(), cc(0x201C, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00}));
  EXPECT_EQ(bt_test::exchange(bt, cmd(0x200F)).front(), cc(0x200F, {0, 128}));
  EXPECT_EQ(bt_test::exchange(bt, cmd(0x201F)).front(), cc(0x201F, {0, 0, 0}));
  const auto lines = decoded_completes(bt.host);
  EXPECT_FALSE(lines.empty());
}

FW_TEST(LlmLeCommands, TheInitiatorTakesTheChosenIntervalAndCancelEndsWithConnectionComplete) {
  Bt bt(chip);
  struct Case {
    uint16_t min, max, chosen;
  };
  for (const Case& c : {Case{6, 20, 18}, Case{7, 8, 8}, Case{7, 7, 7}}) {
    SCOPED_TRACE(c.min);
    EXPECT_EQ(status_of(bt, cmd(0x200D, create_conn(c.min, c.max, 0, 100))), 0x00);
    llm_test::on_task(chip, [&] {
      EXPECT_EQ(LLM_leInit.conn_interval, c.chosen);
      EXPECT_EQ(LLM_leInit.state, 2);
      EXPECT_GE(LLM_leInit.hop, 5);
      EXPECT_LE(LLM_leInit.hop, 16);
      EXPECT_NE(LLM_leInit.access_address, 0u);
      EXPECT_TRUE(LLM_leAdvSets[0].role_flags & LLM_LE_INITIATING);
    });
    // A second Create Connection while initiating is refused.
    EXPECT_EQ(status_of(bt, cmd(0x200D, create_conn(c.min, c.max, 0, 100))), 0x0C);
    // Cancel: Command Complete first, then LE Connection Complete 0x02 with the peer.
    const auto evs = bt_test::exchange(bt, cmd(0x200E), 2);
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0], cc(0x200E, {0}));
    Bytes complete = {0x3E, 19, 0x01, 0x02, 0, 0, 0, 0};
    complete.insert(complete.end(), kPeer.begin(), kPeer.end());
    complete.resize(21, 0);
    EXPECT_EQ(evs[1], complete);
    llm_test::on_task(chip, [] {
      EXPECT_FALSE(LLM_leAdvSets[0].role_flags & LLM_LE_INITIATING);
      EXPECT_EQ(LLM_leInit.link, nullptr);
    });
  }
  bt.host.flush_snoop();
  const std::string out = run_tool("tshark -r " + bt.host.snoop_path() +
                                       " -Y 'bthci_evt.le_meta_subevent == 0x01' -T fields -e bthci_evt.status "
                                       "-e bthci_evt.bd_addr",
                                   false);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
  EXPECT_NE(out.find("66:55:44:33:22:11"), std::string::npos) << out;
  (void)decoded_completes(bt.host);
}

FW_TEST(LlmLeCommands, TheDirectTestModeRunsOneTestAtATime) {
  Bt bt(chip);
  EXPECT_EQ(status_of(bt, cmd(0x201E, {19, 10, 0})), 0x00);
  EXPECT_EQ(status_of(bt, cmd(0x201E, {19, 10, 0})), 0x0C);
  EXPECT_EQ(status_of(bt, cmd(0x201D, {19})), 0x0C);
  chip.run_for(20 * kMs);
  llm_test::on_task(chip, [] { EXPECT_EQ(LLM_leTestState.state, 6); });
  // Test End: the transmitter reports no packets and the test stops.
  EXPECT_EQ(bt_test::exchange(bt, cmd(0x201F)).front(), cc(0x201F, {0, 0, 0}));
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leTestState.state, 0);
    EXPECT_EQ(LLM_leTestState.result, nullptr);
  });
  // A receiver test starts again once the first has ended.
  EXPECT_EQ(status_of(bt, cmd(0x201D, {5})), 0x00);
  chip.run_for(10 * kMs);
  const Bytes end = bt_test::exchange(bt, cmd(0x201F)).front();
  ASSERT_EQ(end.size(), 8u);
  EXPECT_EQ(end[5], 0);
  (void)decoded_completes(bt.host);
}

FW_TEST(LlmLeCommands, LeEncryptIsAes128WithTheOctetsReversed) {
  Bt bt(chip);
  // The FIPS-197 example vector (Appendix C.1), as HCI carries it.
  const Bytes key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const Bytes cipher = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                        0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
  Bytes params = reversed(key);
  const Bytes rp = reversed(plain);
  params.insert(params.end(), rp.begin(), rp.end());
  const Bytes ev = bt_test::exchange(bt, cmd(0x2017, params)).front();
  ASSERT_EQ(ev.size(), 22u);
  EXPECT_EQ(ev[5], 0);
  EXPECT_EQ(Bytes(ev.begin() + 6, ev.end()), reversed(cipher));

  std::mt19937 rng(57);
  for (int i = 0; i < 100; ++i) {
    Bytes k(16), p(16);
    for (auto& b : k) b = static_cast<uint8_t>(rng());
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    Bytes q = reversed(k);
    const Bytes rpp = reversed(p);
    q.insert(q.end(), rpp.begin(), rpp.end());
    const Bytes e = bt_test::exchange(bt, cmd(0x2017, q)).front();
    ASSERT_EQ(e.size(), 22u);
    EXPECT_EQ(Bytes(e.begin() + 6, e.end()), reversed(openssl_aes(k, p))) << i;
  }
  (void)decoded_completes(bt.host);
}

// The vendor power step sets the current advertising set's level, which LE Read
// Advertising Channel Tx Power reports as the maximum less 4 dB per level under
// the eight; the step table is {0, 2, 4, 6, 8} and a step of 5 or more is
// refused and leaves level 0. The vendor edits of the advertising filter's
// lists are refused (0x0C) while the host scans, and taken once it stops.
FW_TEST(LlmLeCommands, TheVendorPowerStepAndTheScanGuardAreSeenByTheHost) {
  Bt bt(chip);
  const uint8_t* item56 = BT_CFG_Item(56);
  ASSERT_NE(item56, nullptr);
  const int max_dbm = static_cast<int8_t>(item56[0]);
  auto adv_power = [&] {
    const auto evs = bt_test::exchange(bt, cmd(0x2007));
    for (const Bytes& e : evs)
      if (e[0] == 0x0E && e.size() >= 7) return static_cast<int>(static_cast<int8_t>(e[6]));
    ADD_FAILURE() << "no reply";
    return 999;
  };
  const struct {
    uint8_t step, status;
    int level;
  } steps[] = {{4, 0x00, 8}, {1, 0x00, 2}, {3, 0x00, 6}, {0, 0x00, 0}, {2, 0x00, 4}, {5, 0x12, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(status_of(bt, cmd(0xFC18, {s.step})), s.status);
    EXPECT_EQ(adv_power(), max_dbm - 4 * (8 - s.level));
  }

  const Bytes clear_filter = cmd(0xFFFF, {8});
  const Bytes add_entry = cmd(0xFFFF, {9, 1, 0x42});
  EXPECT_EQ(status_of(bt, clear_filter), 0x00);
  EXPECT_EQ(status_of(bt, add_entry), 0x00);
  ASSERT_EQ(status_of(bt, cmd(0x200B, scan_params(0x0010, 0x0010))), 0x00);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0x00);
  EXPECT_EQ(status_of(bt, clear_filter), 0x0C) << "while the host scans";
  EXPECT_EQ(status_of(bt, add_entry), 0x0C) << "while the host scans";
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0x00);
  EXPECT_EQ(status_of(bt, clear_filter), 0x00) << "after the scan stopped";
}

// The radio's register image, applied after each reset, gives the configured Tx
// power default to the first advertising set, whichever set is current.
FW_TEST(LlmLeCommands, TheRegisterImageGivesThePowerDefaultToTheFirstSet) {
  Bt bt(chip);
  llm_test::on_task(chip, [] {
    const uint8_t* item83 = BT_CFG_Item(BT_CFG_ITEM_TX_POWER);
    ASSERT_NE(item83, nullptr);
    const uint8_t other = static_cast<uint8_t>(item83[0] + 1);
    const uint8_t saved = LLM_leCurrentSet;
    LLM_leCurrentSet = 2;
    LLM_leAdvSets[0].tx_power = other;
    LLM_leAdvSets[2].tx_power = other;
    PFAL_RM_HW_ApplyRegImage();
    LLM_leCurrentSet = saved;
    EXPECT_EQ(LLM_leAdvSets[0].tx_power, item83[0]);
    EXPECT_EQ(LLM_leAdvSets[2].tx_power, other);
  });
}

// Each connectable advertising start reserves a slave piconet for the connection
// it may accept, and each stop gives it back: starting and stopping more times
// than there are slave piconets leaves every start accepted.
FW_TEST(LlmLeCommands, ConnectableAdvertisingStartsAndStopsWithoutRunningOutOfPiconets) {
  Bt bt(chip);
  ASSERT_EQ(status_of(bt, cmd(0x2006, adv_params(0x0020, 0x0020, 0))), 0x00);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(status_of(bt, cmd(0x200A, {1})), 0x00);
    chip.run_for(20 * kMs);
    EXPECT_EQ(status_of(bt, cmd(0x200A, {0})), 0x00);
    chip.run_for(20 * kMs);
  }
}
