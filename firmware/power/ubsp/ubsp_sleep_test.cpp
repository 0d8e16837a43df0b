// The image's power-down votes and its requests to the resource-power processor on
// the simulated core: the four clients' votes, and the lowering and restoring
// requests read back from this processor's FIFO as the peer would parse them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"
#include "ubsp_ulog.h"
#include "ubsp_test_support.h"

namespace {

using ubsp_test::boot;
using ubsp_test::TraceEvent;

// Up to four ASCII characters packed low byte first.
constexpr uint32_t key(const char* s) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && s[i]; ++i) v |= uint32_t(uint8_t(s[i])) << (8 * i);
  return v;
}

uint8_t vote(uint32_t field) { return in_byte(UBSP_VOTE_RECORD_ADDR + field); }
uint8_t state(uint32_t field) { return in_byte(UBSP_STATE_ADDR + field); }

// --- Votes ------------------------------------------------------------------------------

struct VoteCase {
  const char* what;
  uint8_t ddr_need, may_sleep, powerdown_allowed;
  bool ddr_vote;  // ubsp_vote_ddr, else ubsp_vote_sleep
  uint32_t client, on;
  uint8_t ddr_need_after, may_sleep_after, jump_after, powerdown_after;
  uint32_t ddr_count, powerdown_count;
};
const VoteCase kVotes[] = {
    // All four have voted when each has its need or its may-sleep bit set.
    {"WLAN needs the main image, the others allow sleep", 0, 0xE, 1, true, 0, 1, 1, 0xE, 1, 0, 1, 0},
    {"a need while one client has not voted", 0, 0x6, 0, true, 0, 1, 1, 0x6, 0, 0, 0, 0},
    {"the need withdrawn", 1, 0xE, 0, true, 0, 0, 0, 0xE, 0, 0, 0, 0},
    {"the last may-sleep: power-down allowed", 0, 0xE, 0, false, 0, 1, 0, 0xF, 0, 1, 0, 1},
    {"a may-sleep again at 0xF counts again", 0, 0xF, 1, false, 2, 1, 0, 0xF, 0, 1, 0, 1},
    {"withdrawing a may-sleep stops the power-down", 0, 0xF, 1, false, 3, 0, 0, 0x7, 0, 0, 0, 0},
    {"a withdrawal while another client has not voted", 4, 0xB, 1, false, 1, 0, 4, 0x9, 0, 0, 0, 0},
    {"the deadline client withdraws its may-sleep while it needs the main image", 4, 0xF, 1, false, 2, 0, 4, 0xB, 1,
     0, 1, 0},
    {"a may-sleep that completes the vote with a need", 4, 0x9, 0, false, 1, 1, 4, 0xB, 1, 0, 1, 0},
};
const VoteCase* g_vote;

}  // namespace

FW_TEST(UbspSleep, VotesFollowTheFourClientsBits) {
  for (const VoteCase& c : kVotes) {
    SCOPED_TRACE(c.what);
    g_vote = &c;
    boot(chip, [] {
      out_byte(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_NEED, g_vote->ddr_need);
      out_byte(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_MAY_SLEEP, g_vote->may_sleep);
      out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_COUNT, 0);
      out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_POWERDOWN_COUNT, 0);
      out_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST, 0);
      out_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED, g_vote->powerdown_allowed);
      if (g_vote->ddr_vote) ubsp_vote_ddr(g_vote->client, g_vote->on);
      else ubsp_vote_sleep(g_vote->client, g_vote->on);
    });
    ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
    EXPECT_EQ(vote(UBSP_VOTE_DDR_NEED), c.ddr_need_after);
    EXPECT_EQ(vote(UBSP_VOTE_MAY_SLEEP), c.may_sleep_after);
    EXPECT_EQ(state(UBSP_STATE_JUMP_REQUEST), c.jump_after);
    EXPECT_EQ(state(UBSP_STATE_POWERDOWN_ALLOWED), c.powerdown_after);
    EXPECT_EQ(in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_COUNT), c.ddr_count);
    EXPECT_EQ(in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_POWERDOWN_COUNT), c.powerdown_count);
  }
}

namespace {

// --- Requests ---------------------------------------------------------------------------

struct Entry {
  uint8_t kind;
  uint32_t id, restore;
};
// One of each kind, and a "bmas" id above 16 bits (its low 16 bits are used).
const Entry kEntries[] = {{1, 7, 111}, {2, 8, 222}, {3, 0x10009, 333}, {4, 10, 444}};
constexpr uint32_t kN = 4;
constexpr uint32_t kBimc = 0x1234, kSnoc = 0x5678;

void put_u32(uint32_t address, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) out_byte(address + i, static_cast<uint8_t>(v >> (8 * i)));
}

// The power manager's buffer with the four entries, and the clock states of record 0.
void write_buffer() {
  const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
  out_byte(buffer, 0);      // no power vote: the WLAN path stays off
  out_byte(buffer + 1, 0);
  out_byte(buffer + 2, 0);  // not test mode
  put_u32(buffer + 3, kN);
  put_u32(buffer + 7, 0);   // no acknowledgement awaited at restore
  for (uint32_t i = 0; i < kN; ++i) {
    const uint32_t at = buffer + 11 + 9 * i;
    out_byte(at, kEntries[i].kind);
    put_u32(at + 1, kEntries[i].id);
    put_u32(at + 5, kEntries[i].restore);
  }
  const uint32_t clocks = ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS);
  out_dword(clocks, kSnoc);      // "/clk/snoc"
  out_dword(clocks + 4, kBimc);  // "/clk/bimc"
  ubsp_pm_requests_init();
}

std::vector<uint32_t> g_fifo;  // this processor's FIFO, as words
uint32_t g_write_index, g_data_written, g_exited, g_restored;

// A copy of the FIFO once the sends have returned: nothing is waited for here.
void read_fifo() {
  g_fifo.clear();
  for (uint32_t at = 0; at < UBSP_RPM_FIFO_SIZE; at += 4) g_fifo.push_back(in_dword(UBSP_RPM_OWN_FIFO + at));
  g_write_index = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX);
  g_data_written = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_DATA_WRITTEN);
}

// The message expected for entry i in mode m: the "req" format, ids n x m + i + 1.
std::vector<uint32_t> expected_message(uint32_t i, uint32_t mode) {
  const Entry& e = kEntries[i];
  uint32_t type = 0, value = 0;
  std::vector<uint32_t> keys;
  uint32_t length = 4;
  switch (e.kind) {
    case 1: type = key("clk2"), keys = {key("KHz")}, value = mode ? kBimc : 0; break;
    case 2: type = key("clk1"), keys = {key("KHz")}, value = mode ? kSnoc : 1; break;
    case 3: type = key("bmas"), keys = {key("bw"), key("bwt0"), key("bwt1"), key("bwt2")}, length = 8,
            value = mode ? e.restore : 0; break;
    default: type = key("bslv"), keys = {key("bw")}, length = 8, value = mode ? e.restore : 0; break;
  }
  const uint32_t data = static_cast<uint32_t>(keys.size()) * (8 + length);
  std::vector<uint32_t> m = {key("req"), 20 + data, kN * mode + i + 1, 0, type, e.id & 0xffff, data};
  for (uint32_t k : keys) {
    m.push_back(k);
    m.push_back(length);
    m.push_back(value);
    if (length == 8) m.push_back(0);
  }
  return m;
}

// Every packet of the FIFO from word 0: a 20-byte header {length, 0, 0, 0, 0} and the message.
void expect_packets(uint32_t mode) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < kN; ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i << " mode " << mode);
    const std::vector<uint32_t> m = expected_message(i, mode);
    ASSERT_LT(at + 5 + m.size(), g_fifo.size());
    EXPECT_EQ(g_fifo[at], 4 * m.size());
    for (int w = 1; w < 5; ++w) EXPECT_EQ(g_fifo[at + w], 0u) << w;
    for (size_t w = 0; w < m.size(); ++w) EXPECT_EQ(g_fifo[at + 5 + w], m[w]) << "word " << w;
    at += 5 + static_cast<uint32_t>(m.size());
  }
  EXPECT_EQ(g_write_index, 4 * at);
  EXPECT_EQ(g_data_written, 1u);
}

}  // namespace

// Entering the stay sends the lowering requests (ids 1..n): the clocks to 0 and 1, the
// bus votes to 0, every pair of an entry with the same value; the votes start with
// nobody needing the main image and everybody allowing sleep.
FW_TEST(UbspSleep, EnteringSendsTheLoweringRequests) {
  boot(chip, [] {
    write_buffer();
    ubsp_pm_enter();
    read_fifo();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  expect_packets(0);
}

// The restore sends ids n+1..2n with the clocks' recorded states and the entries'
// restore values, marks the mode record exited and runs once a stay.
FW_TEST(UbspSleep, RestoringSendsTheRecordedValuesOnce) {
  boot(chip, [] {
    write_buffer();
    ubsp_test::trace_to_ports();
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED, 0);
    const uint32_t mode = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
    out_byte(mode + UBSP_MODE_EXITED, 0);
    ubsp_restore_ddr();
    read_fifo();
    g_exited = in_byte(mode + UBSP_MODE_EXITED);
    g_restored = in_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED);
    const uint32_t before = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX);
    ubsp_restore_ddr();  // the second time: nothing more is sent
    if (in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX) != before) g_restored = 99;
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  expect_packets(1);
  EXPECT_EQ(g_exited, 1u);
  EXPECT_EQ(g_restored, 1u);
  EXPECT_EQ(ubsp_test::trace_events(chip), (std::vector<TraceEvent>{{0x21, {}}})) << "traced once";
}

namespace {
struct IndexCase {
  uint32_t field, value;
  const char* message;
  uint32_t line;
};
const IndexCase kIndexCases[] = {
    {UBSP_RPM_WRITE_INDEX, UBSP_RPM_FIFO_SIZE, "uBSP Assertionwrite_index < data_from_ddr->fifo_sz failed", 218},
    {UBSP_RPM_READ_INDEX, UBSP_RPM_FIFO_SIZE, "uBSP Assertionread_index < data_from_ddr->fifo_sz failed", 221},
};
const IndexCase* g_index;
}  // namespace

// An index of this processor's own FIFO at or past the FIFO's size is fatal before a
// request is written, with the index as the one argument.
TEST(UbspSleep, ACorruptOwnFifoIndexIsFatal) {
  for (const IndexCase& c : kIndexCases) {
    SCOPED_TRACE(c.line);
    g_index = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX, 0);
        out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_READ_INDEX, 0);
        out_dword(UBSP_RPM_OWN_HALF + g_index->field, g_index->value);
        const uint32_t message[4] = {key("sleep"), 8, 1, 0};
        ubsp_rpm_send(message, 16);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, g_index->message);
      EXPECT_EQ(chip.halt().line, g_index->line);
      EXPECT_EQ(chip.halt().args[0], g_index->value);
      EXPECT_EQ(chip.halt().args[1], 0u);
      EXPECT_EQ(chip.halt().args[2], 0u);
    });
  }
}

namespace {
constexpr uint32_t kSnocConfig = 0xfc401140 + 0x1c, kBimcConfig = 0xfc400100 + 0x24;
struct TestModeSeen {
  uint32_t count[13], jump[13], need[13];
  uint32_t second_count, second_jump;
  std::vector<std::string> texts;
  std::vector<uint32_t> snoc, bimc;
};
TestModeSeen g_tm;

void test_mode_stay() {
  write_buffer();
  out_byte(ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER) + 2, 1);
  // The main image's deadline ten seconds away: only the test timer expires here.
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint64_t deadline = ubsp_now() + 19200ull * 10000;
  out_dword(shared, static_cast<uint32_t>(deadline));
  out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
  ubsp_pm_enter();
}
}  // namespace

// Test mode (buffer byte 2 bit 0): a 200 ms timer counts its expiries, logs the two
// bus-clock configurations (bits 0x71F) and re-arms until the count was above 10
// before the increment; then client 0 needs the main image and the jump is requested.
// The count is never reset: the next test stay hands back at its first expiry.
FW_TEST(UbspSleep, TestModeHandsBackOnTheTwelfthExpiryAndThenAtOnce) {
  g_tm = {};
  boot(chip, [] {
    ubsp_ulog_init();
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_TEST_COUNT, 0);
    out_dword(kSnocConfig, 0xFFFF);
    out_dword(kBimcConfig, 0x0123);
    test_mode_stay();
    for (uint32_t i = 0; i < 13; ++i) {
      ubsp_busy_wait_us(200000 + 100);
      ubsp_timers_process(0);
      g_tm.count[i] = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_TEST_COUNT);
      g_tm.jump[i] = in_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST);
      g_tm.need[i] = in_byte(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_NEED);
    }
    test_mode_stay();
    ubsp_busy_wait_us(200000 + 100);
    ubsp_timers_process(0);
    g_tm.second_count = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_TEST_COUNT);
    g_tm.second_jump = in_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST);
    uint32_t at = ubsp_ulog_oldest();
    ubsp_ulog_record r;
    while (ubsp_ulog_read(&at, &r)) {
      if (!r.format) continue;
      const std::string f = r.format;
      if (f.rfind("ubsp_pm_t", 0) != 0) continue;
      g_tm.texts.push_back(f);
      if (r.nargs == 2) {
        g_tm.snoc.push_back(r.args[0]);
        g_tm.bimc.push_back(r.args[1]);
      }
    }
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  for (uint32_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_tm.count[i], i + 1);
    EXPECT_EQ(g_tm.jump[i], 0u);
    EXPECT_EQ(g_tm.need[i], 0u);
  }
  EXPECT_EQ(g_tm.count[11], 12u);
  EXPECT_EQ(g_tm.jump[11], 1u);
  EXPECT_EQ(g_tm.need[11], 1u);
  EXPECT_EQ(g_tm.count[12], 12u) << "no re-arm after the hand-back";
  EXPECT_EQ(g_tm.second_count, 13u);
  EXPECT_EQ(g_tm.second_jump, 1u);
  // The log of the first stay: the entry, eleven re-arms, the hand-back; then the
  // second stay's entry and its hand-back.
  ASSERT_EQ(g_tm.texts.size(), 15u);
  EXPECT_EQ(g_tm.texts[0], "ubsp_pm_test_enter");
  for (uint32_t i = 1; i <= 11; ++i) EXPECT_EQ(g_tm.texts[i], "ubsp_pm_tf_timer_handler reset timer:snoc:%x,bimc:%x") << i;
  EXPECT_EQ(g_tm.texts[12], "ubsp_pm_tf_timer_handler:snoc:%x,bimc:%x");
  EXPECT_EQ(g_tm.texts[13], "ubsp_pm_test_enter");
  EXPECT_EQ(g_tm.texts[14], "ubsp_pm_tf_timer_handler:snoc:%x,bimc:%x");
  for (uint32_t v : g_tm.snoc) EXPECT_EQ(v, 0xFFFFu & 0x71F);
  for (uint32_t v : g_tm.bimc) EXPECT_EQ(v, 0x0123u & 0x71F);
}

namespace {
// --- Power-down -------------------------------------------------------------------------

constexpr uint32_t kReq = 0x00716572, kMsg = 0x2367736d;
constexpr uint32_t kLatency = 1920;  // 100 us of the 19.2 MHz clock
constexpr uint32_t kSpmControl = 0xfb219030, kPowerDownReg = 0xfb21c128, kGicCpuControl = 0xfb20c000;

// The resource-power processor's acknowledgement of message id, as it writes it into
// its FIFO: the 20-byte header {20, 0, 0, 0, 0}, then {"req", 12, "msg#", 4, id}.
void peer_ack(uint32_t id) {
  uint32_t w = in_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX);
  for (uint32_t v : {20u, 0u, 0u, 0u, 0u, kReq, 12u, kMsg, 4u, id}) {
    out_dword(UBSP_RPM_PEER_FIFO + w, v);
    w = (w + 4) % UBSP_RPM_FIFO_SIZE;
  }
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, w);
}

struct PowerDownSeen {
  std::vector<uint32_t> codes;
  std::vector<uint32_t> ack_ids;  // from the log, in order
  bool landed, returned;
  uint32_t acked, spm, powerdown_reg, gic, gic_before, powerdowns, stored_progress;
  uint64_t wake, compare, before;
  uint8_t allowed, exited;
};
PowerDownSeen g_pd;
ubsp_timer g_own_timer;
uint32_t g_own_timer_us;

void record_codes() {
  sim::Chip::current().memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    g_pd.codes.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
  };
}

void read_log() {
  uint32_t at = ubsp_ulog_oldest();
  ubsp_ulog_record r;
  while (ubsp_ulog_read(&at, &r))
    if (r.format && std::string(r.format) == "ubsp_sleep_powerdown ACK value=%d" && r.nargs == 1)
      g_pd.ack_ids.push_back(r.args[0]);
}

void seen_now() {
  g_pd.acked = in_dword(UBSP_ACK_MASK_ADDR);
  g_pd.stored_progress = in_dword(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS);
  g_pd.spm = in_dword(kSpmControl);
  g_pd.powerdown_reg = in_dword(kPowerDownReg);
  g_pd.gic = in_dword(kGicCpuControl);
  g_pd.powerdowns = ubsp_sleep_powerdowns();
  g_pd.wake = uint64_t{in_dword(UBSP_RPM_WAKE_TIME + 4)} << 32 | in_dword(UBSP_RPM_WAKE_TIME);
  g_pd.allowed = in_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED);
  g_pd.exited = in_byte(UBSP_STATE_ADDR + UBSP_STATE_EXITED);
  read_log();
}

void pd_landing(void*) {
  g_pd.landed = true;
  seen_now();
  sim::Chip::current().core().halt("landed", "test", 0);
}

// A stay with the four entries' lowering requests sent and their acknowledgements
// waiting in the peer's FIFO, the main image's deadline 1 s away and, when
// g_own_timer_us is set, a timer of this image's own that expires first.
void power_down_stay() {
  sim::Chip::current().core().place_code(UBSP_CMEM_BASE, pd_landing);
  out_dword(sim::kResetBase, UBSP_CMEM_BASE >> 16);
  ubsp_ulog_init();
  write_buffer();
  ubsp_test::trace_to_ports();
  out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY), kLatency);
  ubsp_sleep_init();
  out_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED, 1);  // nothing more to send at the hand-back
  out_byte(UBSP_STATE_ADDR + UBSP_STATE_EXITED, 0);
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint64_t deadline = ubsp_now() + 19200ull * 1000;
  out_dword(shared, static_cast<uint32_t>(deadline));
  out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 0);
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 0);
  ubsp_pm_enter();
  for (uint32_t id = 1; id <= kN; ++id) peer_ack(id);
  g_pd.compare = deadline;
  if (g_own_timer_us) {
    ubsp_timer_init(&g_own_timer, [](void*) {}, UBSP_TIMER_WLAN, nullptr);
    ubsp_timer_set(&g_own_timer, g_own_timer_us);
    g_pd.compare = g_own_timer.expiry;
  }
  out_dword(kSpmControl, 0x0001FFFE);
  out_dword(kGicCpuControl, 0x1F);
  g_pd.gic_before = in_dword(kGicCpuControl);  // the bits the controller keeps
  out_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED, 1);
  g_pd.codes.clear();
  sim::Chip::current().trace().clear_port_writes();
  g_pd.before = ubsp_now();
  ubsp_sleep_powerdown();
  g_pd.returned = true;
  seen_now();
}
}  // namespace

// Only the main image's deadline is pending: the power-down collects the four lowering
// acknowledgements (ids 1..4, each logged) and hands the stay back at once.
FW_TEST(UbspSleep, APowerDownWithOnlyTheMainImagesDeadlineHandsBack) {
  g_pd = {};
  g_own_timer_us = 0;
  record_codes();
  boot(chip, power_down_stay);
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  ASSERT_EQ(chip.halt().message, "landed");
  EXPECT_FALSE(g_pd.returned);
  EXPECT_EQ(g_pd.acked, 0xFu);
  EXPECT_EQ(g_pd.ack_ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(g_pd.codes, (std::vector<uint32_t>{0x75, 0x74, 0x7B, 0x7C, 0x7D}));
  EXPECT_EQ(g_pd.powerdowns, 0u);
  EXPECT_EQ(g_pd.exited, 1);
  // Traced: each acknowledgement's id, the hand-back, then the jump, the exit and the
  // jump with its count (the restore was done: no restore event).
  const std::vector<TraceEvent> events = ubsp_test::trace_events(chip);
  ASSERT_EQ(events.size(), 8u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(events[i], (TraceEvent{0x20, {i + 1}})) << i;
  EXPECT_EQ(events[4], (TraceEvent{0x1F, {}}));
  EXPECT_EQ(events[5], (TraceEvent{7, {}}));
  EXPECT_EQ(events[6], (TraceEvent{6, {}}));
  EXPECT_EQ(events[7].id, 8u);
}

// A timer of this image's own 100 ms away, before the deadline: the deep power-down.
// The wake-up handed to the resource-power processor is that expiry less the sleep
// latency; the sequencer starts at index 4 with bits 0..3 and 16 of its control kept,
// and is enabled last; the interrupt controller's CPU interface is off; the core
// powers down.
FW_TEST(UbspSleep, APowerDownBeforeItsOwnTimerHandsTheWakeUpToThePeer) {
  g_pd = {};
  g_own_timer_us = 100000;
  record_codes();
  boot(chip, power_down_stay);
  // Nothing is due but the timer's interrupt, which nothing here delivers: the core
  // stays asleep.
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle) << chip.halt().message;
  EXPECT_FALSE(g_pd.returned) << "the core did not power down";
  seen_now();  // the core sleeps powered down: its records as the peer finds them
  EXPECT_EQ(g_pd.acked, 0xFu);
  EXPECT_EQ(g_pd.ack_ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(g_pd.codes, (std::vector<uint32_t>{0x75, 0x6E, 0x76, 0x77, 0x78}));
  EXPECT_EQ(g_pd.stored_progress, 0x78u);
  EXPECT_EQ(g_pd.wake, g_pd.compare - kLatency);
  EXPECT_EQ(g_pd.spm & 0x1007Fu, 0x1000Eu | 4u << 4 | 1u);
  EXPECT_EQ(g_pd.powerdown_reg, 2u);
  EXPECT_EQ(g_pd.gic, g_pd.gic_before & ~1u);
  EXPECT_TRUE(g_pd.gic_before & 1u);
  EXPECT_EQ(g_pd.powerdowns, 1u);
  EXPECT_EQ(g_pd.allowed, 0);
  EXPECT_EQ(g_pd.exited, 0);
  // Traced: each acknowledgement's id, the wake-up time (low word, high word), the
  // power-down.
  const std::vector<TraceEvent> events = ubsp_test::trace_events(chip);
  ASSERT_EQ(events.size(), 6u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(events[i], (TraceEvent{0x20, {i + 1}})) << i;
  EXPECT_EQ(events[4], (TraceEvent{0x20, {static_cast<uint32_t>(g_pd.wake), static_cast<uint32_t>(g_pd.wake >> 32)}}));
  EXPECT_EQ(events[5], (TraceEvent{0x1E, {}}));
}

// The restore waits for the acknowledgements its mask names (here the two clock
// requests, ids 5 and 6: bits 4 and 5) and reads exactly those two packets.
FW_TEST(UbspSleep, RestoringCollectsTheAcknowledgementsItsMaskNames) {
  static uint32_t acked, read_index;
  boot(chip, [] {
    write_buffer();
    put_u32(ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER) + 7, 0x30);
    out_dword(UBSP_ACK_MASK_ADDR, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED, 0);
    out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 0);
    out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 0);
    peer_ack(5);
    peer_ack(6);
    ubsp_restore_ddr();
    acked = in_dword(UBSP_ACK_MASK_ADDR);
    read_index = in_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_EQ(acked, 0x30u);
  EXPECT_EQ(read_index, 80u);
}

// The entry starts the WLAN path (its first progress code 0x96) only when WLAN's power
// vote (buffer byte 0, low nibble) is above 1 and its low-power vote (byte 1, low
// nibble) is 2.
namespace {
struct WlanVoteCase {
  uint8_t power, low_power;
  bool starts;
};
const WlanVoteCase kWlanVotes[] = {
    {2, 2, true}, {0xF2, 0x32, true}, {1, 2, false}, {0x11, 2, false}, {2, 1, false}, {2, 3, false}, {2, 0x10, false},
};
const WlanVoteCase* g_wlan_vote;
}  // namespace

TEST(UbspSleep, TheWlanPathStartsOnlyForItsTwoVotes) {
  for (const WlanVoteCase& c : kWlanVotes) {
    SCOPED_TRACE(std::to_string(c.power) + "/" + std::to_string(c.low_power));
    g_wlan_vote = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      g_pd = {};
      record_codes();
      boot(chip, [] {
        write_buffer();
        const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
        out_byte(buffer, g_wlan_vote->power);
        out_byte(buffer + 1, g_wlan_vote->low_power);
        const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
        const uint64_t deadline = ubsp_now() + 19200ull * 10000;
        out_dword(shared, static_cast<uint32_t>(deadline));
        out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
        ubsp_pm_enter();
      });
      chip.run_until_idle();
      const bool started = std::find(g_pd.codes.begin(), g_pd.codes.end(), 0x96u) != g_pd.codes.end();
      EXPECT_EQ(started, g_wlan_vote->starts);
    });
  }
}

// The restore waits for the acknowledgements its mask names from the lowest missing id
// on; when the peer never sends one, the bounded wait's fatal names that id.
namespace {
struct MissingAckCase {
  uint32_t mask, acked, first_missing;
};
const MissingAckCase kMissingAcks[] = {{0x3, 0, 1}, {0x6, 0x2, 3}, {0x30, 0x1, 5}};
const MissingAckCase* g_missing;
}  // namespace

TEST(UbspSleep, ANeverAcknowledgedRestoreNamesTheFirstMissingId) {
  for (const MissingAckCase& c : kMissingAcks) {
    SCOPED_TRACE(c.mask);
    g_missing = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        write_buffer();
        put_u32(ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER) + 7, g_missing->mask);
        out_dword(UBSP_ACK_MASK_ADDR, g_missing->acked);
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED, 0);
        out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 0);
        out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 0);
        ubsp_restore_ddr();
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, "uBSP: RPM acknowledgement of message %d not received");
      EXPECT_EQ(chip.halt().args[0], g_missing->first_missing);
    });
  }
}

// The send needs the message and its 20-byte header free in this processor's FIFO
// (free space: read index - write index - 4, modulo the FIFO's size). A message that
// fits exactly goes out at once, its length rounded up to whole words; one that
// never finds room is fatal after the bounded wait, naming the message's id (word 2).
namespace {
struct ChannelCase {
  const char* what;
  uint32_t read_index;
  bool fatal;
};
const ChannelCase kChannelCases[] = {
    {"exactly the room it needs", 20 + 16 + 4, false},
    {"one byte short", 20 + 16 + 3, true},
};
const ChannelCase* g_channel;
uint32_t g_sent_index, g_sent[9];
}  // namespace

TEST(UbspSleep, ASendTakesTheRoomItNeedsOrIsFatal) {
  for (const ChannelCase& c : kChannelCases) {
    SCOPED_TRACE(c.what);
    g_channel = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX, 0);
        out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_READ_INDEX, g_channel->read_index);
        const uint32_t message[4] = {key("req"), 8, 7, 0x55};
        ubsp_rpm_send(message, 16);
        g_sent_index = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX);
        for (uint32_t i = 0; i < 9; ++i) g_sent[i] = in_dword(UBSP_RPM_OWN_FIFO + 4 * i);
      });
      if (g_channel->fatal) {
        ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
        EXPECT_EQ(chip.halt().message, "uBSP: RPM channel full for message %d");
        EXPECT_EQ(chip.halt().line, 180u);
        EXPECT_EQ(chip.halt().args[0], 7u);
        EXPECT_EQ(chip.halt().args[1], 0u);
        EXPECT_EQ(chip.halt().args[2], 0u);
        return;
      }
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
      EXPECT_EQ(g_sent_index, 36u);
      const uint32_t want[9] = {16, 0, 0, 0, 0, key("req"), 8, 7, 0x55};
      for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(g_sent[i], want[i]) << i;
    });
  }
}

// The entry first drops the acknowledgements left in the peer's FIFO, up to one with
// id 0; nothing is awaited for the lowering requests themselves.
FW_TEST(UbspSleep, EnteringDropsTheStaleAcknowledgementsUpToIdZero) {
  static uint32_t read_index;
  boot(chip, [] {
    out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 0);
    out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 0);
    peer_ack(9);
    peer_ack(0);
    peer_ack(12);
    write_buffer();
    ubsp_pm_enter();
    read_index = in_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  EXPECT_EQ(read_index, 80u) << "two of the three 40-byte packets read";
}

// With this image's own timer less than 10 ms away the power-down is a short wait for
// an interrupt: no deep power-down, no wake-up time for the peer, the timer left armed.
// At exactly 10 ms the deep power-down is taken.
namespace {
struct ShortCase {
  uint32_t timer_us;
  bool deep;
};
const ShortCase kShortCases[] = {{9999, false}, {10000, true}};
const ShortCase* g_short;
}  // namespace

TEST(UbspSleep, APowerDownWithLessThanTenMillisecondsIsAShortWait) {
  for (const ShortCase& c : kShortCases) {
    SCOPED_TRACE(c.timer_us);
    g_short = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      g_pd = {};
      g_own_timer_us = g_short->timer_us;
      record_codes();
      boot(chip, power_down_stay);
      EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle) << chip.halt().message;
      seen_now();
      EXPECT_EQ(g_pd.acked, 0xFu);
      if (g_short->deep) {
        EXPECT_EQ(g_pd.codes, (std::vector<uint32_t>{0x75, 0x6E, 0x76, 0x77, 0x78}));
        EXPECT_EQ(g_pd.powerdowns, 1u);
        EXPECT_EQ(g_pd.wake, g_pd.compare - kLatency);
        return;
      }
      EXPECT_EQ(g_pd.codes, (std::vector<uint32_t>{0x75}));
      EXPECT_EQ(g_pd.powerdowns, 0u);
      EXPECT_EQ(g_pd.wake, 0u);
      EXPECT_EQ(g_pd.powerdown_reg, 0u);
      EXPECT_EQ(g_pd.allowed, 1);
      EXPECT_TRUE(g_own_timer.active);
      // Traced after the acknowledgements: how far the timer falls short of the 10 ms.
      const std::vector<TraceEvent> events = ubsp_test::trace_events(chip);
      ASSERT_EQ(events.size(), 5u);
      EXPECT_EQ(events[4], (TraceEvent{0x1D, {static_cast<uint32_t>(g_pd.before + 0x2EE00 - g_pd.compare)}}));
    });
  }
}

// An interrupt nobody registered during the stay: unless the unregistered-interrupt
// client (bit 3) already needs the main image, its line and time are recorded; the
// client then needs the main image and withdraws its may-sleep, which completes the
// vote and asks for the hand-back.
namespace {
struct UnregisteredCase {
  uint8_t need_before;
  bool recorded;
};
const UnregisteredCase kUnregisteredCases[] = {{0x0, true}, {0x1, true}, {0x8, false}};
const UnregisteredCase* g_unreg;
struct UnregisteredSeen {
  uint32_t line, line_high, time_low, time_high;
  uint8_t need, may, jump;
  uint64_t before;
};
UnregisteredSeen g_unreg_seen;
}  // namespace

TEST(UbspSleep, AnUnregisteredInterruptIsRecordedOnceAndNeedsTheMainImage) {
  for (const UnregisteredCase& c : kUnregisteredCases) {
    SCOPED_TRACE(testing::Message() << "need before 0x" << std::hex << int(c.need_before));
    g_unreg = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      g_unreg_seen = {};
      boot(chip, [] {
        ubsp_irq_reset();
        write_buffer();
        ubsp_pm_enter();
        out_byte(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_NEED, g_unreg->need_before);
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST, 0);
        for (uint32_t off : {UBSP_VOTE_UNREGISTERED_LINE, UBSP_VOTE_UNREGISTERED_TIME})
          for (uint32_t w = 0; w < 8; w += 4) out_dword(UBSP_VOTE_RECORD_ADDR + off + w, 0xFFFFFFFF);
        sim::Chip::current().core().consume((uint64_t{1} << 32) + 7);
        g_unreg_seen.before = ubsp_now();
        ubsp_isr_dispatch(200);
        g_unreg_seen.line = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE);
        g_unreg_seen.line_high = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE + 4);
        g_unreg_seen.time_low = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME);
        g_unreg_seen.time_high = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME + 4);
        g_unreg_seen.need = vote(UBSP_VOTE_DDR_NEED);
        g_unreg_seen.may = vote(UBSP_VOTE_MAY_SLEEP);
        g_unreg_seen.jump = state(UBSP_STATE_JUMP_REQUEST);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
      const UnregisteredSeen& s = g_unreg_seen;
      if (g_unreg->recorded) {
        EXPECT_EQ(s.line, 200u);
        EXPECT_EQ(s.line_high, 0u);
        const uint64_t t = uint64_t{s.time_high} << 32 | s.time_low;
        EXPECT_GE(t, s.before);
        EXPECT_LT(t, s.before + 19200);
      } else {
        EXPECT_EQ(s.line, 0xFFFFFFFFu);
        EXPECT_EQ(s.line_high, 0xFFFFFFFFu);
        EXPECT_EQ(s.time_low, 0xFFFFFFFFu);
        EXPECT_EQ(s.time_high, 0xFFFFFFFFu);
      }
      EXPECT_EQ(s.need, g_unreg->need_before | 0x8);
      EXPECT_EQ(s.may, 0x7);
      EXPECT_EQ(s.jump, 1);
    });
  }
}

// Entries of kinds sharing the pair table set only their own pairs' values: a
// "/clk/snoc" entry before a "/clk/bimc" one keeps its own state at the restore.
FW_TEST(UbspSleep, EachEntrySetsOnlyItsOwnPairs) {
  static uint32_t fifo[30];
  boot(chip, [] {
    const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
    for (uint32_t i = 0; i < 11; ++i) out_byte(buffer + i, 0);
    put_u32(buffer + 3, 2);
    const Entry entries[] = {{2, 8, 0}, {1, 7, 0}};
    for (uint32_t i = 0; i < 2; ++i) {
      out_byte(buffer + 11 + 9 * i, entries[i].kind);
      put_u32(buffer + 12 + 9 * i, entries[i].id);
      put_u32(buffer + 16 + 9 * i, 0);
    }
    const uint32_t clocks = ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS);
    out_dword(clocks, kSnoc);
    out_dword(clocks + 4, kBimc);
    ubsp_pm_requests_init();
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_DDR_RESTORED, 0);
    ubsp_restore_ddr();
    for (uint32_t i = 0; i < 30; ++i) fifo[i] = in_dword(UBSP_RPM_OWN_FIFO + 4 * i);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off) << chip.halt().message;
  // Each packet: the 5-word header, then "req", 32, id, 0, type, resource id, 12, "KHz", 4, value.
  EXPECT_EQ(fifo[5 + 4], key("clk1"));
  EXPECT_EQ(fifo[5 + 9], kSnoc);
  EXPECT_EQ(fifo[15 + 5 + 4], key("clk2"));
  EXPECT_EQ(fifo[15 + 5 + 9], kBimc);
}
