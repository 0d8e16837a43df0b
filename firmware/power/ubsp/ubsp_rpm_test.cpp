// The image's side of the resource-power processor's channel on the simulated core:
// the request table built from the power manager's buffer, and the acknowledgement
// step, with the test writing the peer's FIFO as the resource-power processor does.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_sleep.h"
#include "ubsp_test_support.h"

namespace {

using ubsp_test::boot;

constexpr uint32_t key(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

void put_u32(uint32_t address, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out_byte(address + i, static_cast<uint8_t>(v >> (8 * i)));
}

// --- The request table -------------------------------------------------------------------

struct BufferEntry {
  uint8_t kind;
  uint32_t id;
};
const BufferEntry kBuffer[] = {{1, 0}, {2, 1}, {3, 0x10003}, {4, 0}, {9, 5}, {4, 0x1224}};
constexpr uint32_t kMarker = 0xa5a5a5a5;
uint32_t g_count;
uint32_t g_table[6][4];
uint32_t g_keys[6][4];

void build_table() {
  const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
  put_u32(buffer + 3, 6);  // n at bytes 3..6, unaligned
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t at = buffer + 11 + 9 * i;
    out_byte(at, kBuffer[i].kind);
    put_u32(at + 1, kBuffer[i].id);
    put_u32(at + 5, 60000000);
  }
  for (uint32_t w = 0; w < 4; ++w) out_dword(UBSP_REQUEST_TABLE_ADDR + 4 * 16 + 4 * w, kMarker);
  ubsp_pm_requests_init();
  g_count = in_dword(UBSP_REQUEST_COUNT_ADDR);
  for (uint32_t i = 0; i < 6; ++i) {
    for (uint32_t w = 0; w < 4; ++w) g_table[i][w] = in_dword(UBSP_REQUEST_TABLE_ADDR + 16 * i + 4 * w);
    // The pair array the entry points at: {key, value} pairs.
    const uint32_t pairs = g_table[i][3];
    if (g_table[i][0] != kMarker)
      for (uint32_t p = 0; p < 4; ++p) g_keys[i][p] = in_dword(pairs + 8 * p);
  }
}

}  // namespace

// Each kind's resource type, id (low 16 bits), pair count, value length and keys; an
// entry of another kind keeps what it held; entries of one kind share one pair array.
FW_TEST(UbspRpm, TheRequestTableFollowsEachEntrysKind) {
  std::memset(g_table, 0, sizeof g_table);
  std::memset(g_keys, 0, sizeof g_keys);
  boot(chip, build_table);
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(g_count, 6u);
  struct Want {
    uint32_t type, id, pairs, length;
    std::vector<uint32_t> keys;
  } want[] = {
      {key("clk2"), 0, 1, 4, {key("KHz\0")}},
      {key("clk1"), 1, 1, 4, {key("KHz\0")}},
      {key("bmas"), 3, 4, 8, {key("bw\0\0"), key("bwt0"), key("bwt1"), key("bwt2")}},
      {key("bslv"), 0, 1, 8, {key("bw\0\0")}},
      {0, 0, 0, 0, {}},  // kind 9: left as it was
      {key("bslv"), 0x1224, 1, 8, {key("bw\0\0")}},  // both bytes of the id
  };
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Want& w = want[i];
    if (!w.type) {
      for (uint32_t word : g_table[i]) EXPECT_EQ(word, kMarker);
      continue;
    }
    EXPECT_EQ(g_table[i][0], w.type);
    EXPECT_EQ(g_table[i][1], w.id | w.pairs << 16);
    EXPECT_EQ(g_table[i][2], w.length);  // value length, then a zero half-word
    for (uint32_t p = 0; p < w.keys.size(); ++p) EXPECT_EQ(g_keys[i][p], w.keys[p]) << "pair " << p;
  }
  EXPECT_EQ(g_table[3][3], g_table[5][3]);  // one "bslv" pair array
  // No two kinds' arrays overlap: each starts past the previous one's pairs.
  EXPECT_GE(g_table[1][3], g_table[0][3] + 8);
  EXPECT_GE(g_table[2][3], g_table[1][3] + 8);
  EXPECT_GE(g_table[3][3], g_table[2][3] + 32);
}

// --- Acknowledgements ----------------------------------------------------------------------

namespace {

constexpr uint32_t kReq = 0x00716572, kMsg = 0x2367736d;

uint32_t peer_index(uint32_t which) { return in_dword(UBSP_RPM_PEER_HALF + which); }

// The resource-power processor puts bytes into its FIFO at its write index (wrapping)
// and then moves the index.
void peer_put(const std::vector<uint8_t>& bytes) {
  uint32_t w = peer_index(UBSP_RPM_WRITE_INDEX);
  for (uint8_t b : bytes) {
    out_byte(UBSP_RPM_PEER_FIFO + w, b);
    w = (w + 1) % UBSP_RPM_FIFO_SIZE;
  }
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, w);
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out;
  for (uint32_t w : ws)
    for (uint32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// A packet: the 20-byte header {length, 0, 0, 0, 0}, then the acknowledgement.
std::vector<uint8_t> ack_packet(uint32_t id, uint32_t service = kReq, uint32_t msg_key = kMsg, uint32_t key_len = 4,
                                uint32_t length = 20) {
  std::vector<uint8_t> p = words({length, 0, 0, 0, 0});
  const std::vector<uint8_t> body = words({service, 12, msg_key, key_len, id});
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

void place_indices(uint32_t at) {
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, at);
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, at);
}

struct AckCase {
  const char* what;
  uint32_t start;  // where the peer's indices stand
  uint32_t no_wait;
  int32_t result;
};
AckCase g_case;
int32_t g_result;
uint32_t g_read_after;

}  // namespace

// The message id comes back and the read index moves past the 40-byte packet, also
// across the FIFO's end; without waiting an empty FIFO gives -1 and a waiting
// acknowledgement is taken all the same.
FW_TEST(UbspRpm, AnAcknowledgementGivesItsIdAndFreesItsBytes) {
  const AckCase cases[] = {
      {"waiting", 0, 0, 0x0302},
      {"across the end", 1000, 0, 0x0302},
      {"no wait, none", 100, 1, -1},
      {"no wait, one there", 100, 1, 0x0302},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_case = c;
    boot(chip, [] {
      place_indices(g_case.start);
      if (g_case.result >= 0) peer_put(ack_packet(static_cast<uint32_t>(g_case.result)));
      g_result = ubsp_rpm_read_ack(g_case.no_wait);
      g_read_after = peer_index(UBSP_RPM_READ_INDEX);
    });
    ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
    EXPECT_EQ(g_result, c.result);
    EXPECT_EQ(g_read_after, c.result >= 0 ? (c.start + 40) % UBSP_RPM_FIFO_SIZE : c.start);
  }
}

// The acknowledgement step waits for the whole packet once its length word is there.
FW_TEST(UbspRpm, APacketArrivingInTwoPartsIsWaitedFor) {
  boot(chip, [] {
    place_indices(200);
    const std::vector<uint8_t> p = ack_packet(7);
    peer_put(std::vector<uint8_t>(p.begin(), p.begin() + 4));
    sim::Chip::current().clock().schedule_in(19200, [p] { peer_put(std::vector<uint8_t>(p.begin() + 4, p.end())); });
    g_result = ubsp_rpm_read_ack(0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(g_result, 7);
}

namespace {
struct FatalCase {
  const char* what;
  void (*body)();
  const char* message;
  uint32_t line;
  uint32_t arg;  // the refused value, the error's one argument
};
const FatalCase* g_fatal;
}  // namespace

// What the image refuses in an acknowledgement it waited for, and corrupt indices
// before and while it waits; each case on a chip of its own (a halted core stays halted).
TEST(UbspRpm, AMalformedAcknowledgementOrACorruptIndexIsFatal) {
  const FatalCase cases[] = {
      {"service", [] { peer_put(ack_packet(1, 0x12345678)); }, "uBSP Assertionack.service == REQ_KEY failed", 345, 0x12345678},
      {"key", [] { peer_put(ack_packet(1, kReq, 0x2367736e)); }, "uBSP Assertionack.msg_id_key == MSG__KEY failed",
       346, 0x2367736e},
      {"key length", [] { peer_put(ack_packet(1, kReq, kMsg, 5)); }, "uBSP Assertionack.msg_id_len == 4 failed", 347, 5},
      {"packet length",
       [] {
         std::vector<uint8_t> p = ack_packet(1, kReq, kMsg, 4, 24);
         p.resize(p.size() + 4);  // all 24 bytes are there
         peer_put(p);
       },
       "uBSP Assertionpacket_len == sizeof(RPMSuccessfulAck) failed", 320, 24},
      {"write index", [] { out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 1024); },
       "uBSP Assertionwrite_index < data_from_ddr->fifo_sz failed", 272, 1024},
      {"read index while waiting",
       [] {
         sim::Chip::current().clock().schedule_in(
             19200, [] { out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 1030); });
       },
       "uBSP Assertionread_index < data_from_ddr->fifo_sz failed", 275, 1030},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_fatal = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        place_indices(300);
        g_fatal->body();
        (void)ubsp_rpm_read_ack(0);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, g_fatal->message);
      EXPECT_EQ(chip.halt().line, g_fatal->line);
      EXPECT_EQ(chip.halt().args[0], g_fatal->arg);
      EXPECT_EQ(chip.halt().args[1], 0u);
      EXPECT_EQ(chip.halt().args[2], 0u);
    });
  }
}

// An acknowledgement that never comes ends the bounded wait with the message id awaited
// and the 4 bytes of a length word.
FW_TEST(UbspRpm, AnAcknowledgementThatNeverComesIsFatal) {
  boot(chip, [] {
    place_indices(0);
    ubsp_rpm_expect(9);
    (void)ubsp_rpm_read_ack(0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "uBSP: RPM acknowledgement of message %d not received");
  EXPECT_EQ(chip.halt().args[0], 9u);
  EXPECT_EQ(chip.halt().args[1], 4u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// Each acknowledgement taken off the FIFO is told to the peer with bit 2 of the
// interrupt register; an empty FIFO without waiting tells nothing. Without waiting the
// acknowledgement's fields are not checked: a malformed one gives its id all the same.
FW_TEST(UbspRpm, ATakenAcknowledgementInterruptsThePeer) {
  static int32_t empty, malformed;
  static size_t after_empty;
  boot(chip, [] {
    place_indices(0);
    empty = ubsp_rpm_read_ack(1);
    after_empty = sim::Chip::current().outgoing_interrupts().size();
    peer_put(ack_packet(0x11, 0x12345678, 0x1, 5));
    malformed = ubsp_rpm_read_ack(1);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_EQ(empty, -1);
  EXPECT_EQ(after_empty, 0u);
  EXPECT_EQ(malformed, 0x11);
  EXPECT_EQ(chip.outgoing_interrupts(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(chip.memory().read(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4), 40u);
}
