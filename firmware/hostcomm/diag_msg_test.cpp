// Debug messages: the subsystem-id table and its two streams of run-time masks, the
// compressed messages as the host receives them, and the legacy record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "diag.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "msg.h"

namespace {

using diag_test::Host;
using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint64_t U64(const Bytes& b, size_t at) { return U32(b, at) | uint64_t{U32(b, at + 4)} << 32; }

// The 23 rows of the subsystem-id table, first and last id.
constexpr uint16_t kRows[][2] = {
    {0, 100},       {500, 506},     {1000, 1007},   {2000, 2008},   {3000, 3014},   {4000, 4010},
    {4500, 4526},   {4600, 4614},   {5000, 5030},   {5500, 5516},   {6000, 6080},   {6500, 6521},
    {7000, 7003},   {7100, 7111},   {7200, 7201},   {8000, 8000},   {8500, 8524},   {9000, 9008},
    {9500, 9509},   {10200, 10210}, {10251, 10255}, {10300, 10300}, {10350, 10374}};

// Every row takes masks at its first and last id and none just outside; the build
// masks are all five levels; stream-2 masks never show in the stream-1 status.
FW_TEST(DiagMsg, SubsystemIdTableRowsAndTheirTwoStreams) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.component([] {
    for (const auto& row : kRows) {
      const uint16_t first = row[0], last = row[1];
      SCOPED_TRACE(first);
      const uint32_t n = last - first + 1u;
      EXPECT_EQ(msg_set_rt_mask(first, MSG_LEGACY_HIGH, 1), 1);
      EXPECT_EQ(msg_set_rt_mask(last, MSG_LEGACY_ERROR | (first == last ? MSG_LEGACY_HIGH : 0), 1), 1);
      EXPECT_EQ(msg_status(first, MSG_LEGACY_HIGH), 1u);
      EXPECT_EQ(msg_status(last, MSG_LEGACY_ERROR), 1u);
      EXPECT_EQ(msg_status(first, MSG_LEGACY_LOW | MSG_LEGACY_FATAL), 0u);
      if (first > 0) {
        EXPECT_EQ(msg_set_rt_mask(first - 1, 0x1f, 1), 0);
        EXPECT_EQ(msg_status(first - 1, 0x1f), 0u);
      }
      EXPECT_EQ(msg_set_rt_mask(last + 1, 0x1f, 1), 0);
      EXPECT_EQ(msg_status(last + 1, 0x1f), 0u);

      std::vector<uint32_t> build(n + 1, 7), rt(n, 7);
      EXPECT_EQ(msg_get_ssid_masks(true, first, last, build.data()), 1);
      EXPECT_EQ(std::vector<uint32_t>(build.begin(), build.begin() + n), std::vector<uint32_t>(n, 0x1f));
      EXPECT_EQ(msg_get_ssid_masks(true, last, last + 1, build.data()), 0);  // last + 1 lies in no row
      EXPECT_EQ(build[0], 0x1fu);
      EXPECT_EQ(build[1], 0u);
      EXPECT_EQ(msg_get_ssid_masks(false, first, last, rt.data()), 1);
      std::vector<uint32_t> want(n, 0);
      want.front() = MSG_LEGACY_HIGH;
      want.back() |= MSG_LEGACY_ERROR;
      EXPECT_EQ(rt, want);

      const msg_ssid_range* r = msg_find_range_first(first);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->last, last);
      if (first != last) {
        EXPECT_EQ(msg_find_range_first(first + 1), nullptr);
      }

      // Stream 2 of the same id: its own word.
      EXPECT_EQ(msg_set_rt_mask(first, MSG_LEGACY_FATAL, 2), 1);
      EXPECT_EQ(msg_status(first, MSG_LEGACY_FATAL), 0u);
      EXPECT_EQ(msg_get_ssid_masks(false, first, last, rt.data()), 1);
      EXPECT_EQ(rt, want);
    }
    EXPECT_EQ(msg_set_rt_mask(5, 1, 0), 0);
    EXPECT_EQ(msg_set_rt_mask(5, 1, 3), 0);

    // Enabled bits: any non-zero mask of the stream.
    msg_masks_enabled_check(1);
    msg_masks_enabled_check(2);
    EXPECT_EQ(msg_state.enabled, 3);
    // Setting every mask votes with voter 3 (messages, bit 3 of the vote mask):
    // against sleep for a non-zero value, for it when the value is zero on stream 0
    // or 1; clearing stream 2 alone leaves the vote as it was.
    auto vote3 = [] { return (diag_sleep_state()->vote_mask >> 3) & 1u; };
    msg_set_all_rt_masks(0, 1);  // stream 1 only: stream 2 keeps its masks
    EXPECT_EQ(vote3(), 0u);
    msg_masks_enabled_check(1);
    msg_masks_enabled_check(2);
    EXPECT_EQ(msg_state.enabled, 2);
    EXPECT_EQ(msg_status(10374, MSG_LEGACY_ERROR), 0u);
    msg_set_all_rt_masks(MSG_LEGACY_LOW, 2);  // stream 2 only: stream 1 stays off
    EXPECT_EQ(vote3(), 1u);
    msg_masks_enabled_check(1);
    EXPECT_EQ(msg_state.enabled, 2);
    EXPECT_EQ(msg_status(10374, MSG_LEGACY_LOW), 0u);
    msg_set_all_rt_masks(0, 2);
    EXPECT_EQ(vote3(), 1u);
    msg_masks_enabled_check(2);
    EXPECT_EQ(msg_state.enabled, 0);
    // Only the last id of the last row has a mask: it is found all the same.
    EXPECT_EQ(msg_set_rt_mask(10374, MSG_LEGACY_LOW, 2), 1);
    msg_masks_enabled_check(2);
    EXPECT_EQ(msg_state.enabled, 2);
    msg_set_all_rt_masks(MSG_LEGACY_MED, 0);  // both streams
    EXPECT_EQ(msg_state.enabled, 3);
    EXPECT_EQ(msg_status(4526, MSG_LEGACY_MED), 1u);
    std::vector<uint32_t> rt(2);
    EXPECT_EQ(msg_get_ssid_masks(false, 4525, 4526, rt.data()), 1);
    EXPECT_EQ(rt, (std::vector<uint32_t>{MSG_LEGACY_MED, MSG_LEGACY_MED}));
  });
}

// The host's message-mask messages for stream 2 write that stream's word of each id
// and never touch stream 1's: on a seven-id row (500..506) stream 1 keeps its masks
// through stream 2 all on and all off.
FW_TEST(DiagMsg, StreamTwoMaskMessagesLeaveStreamOne) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.ctrl(sim::DiagHost::MsgMaskAll(1, 500, 506, MSG_LEGACY_HIGH));
  host.ctrl(sim::DiagHost::MsgMaskAll(2, 500, 506, MSG_LEGACY_LOW));
  std::vector<uint32_t> after_on(7), after_off(7);
  uint32_t low_on = 9, low_off = 9;
  host.component([&] {
    EXPECT_EQ(msg_get_ssid_masks(false, 500, 506, after_on.data()), 1);
    low_on = msg_status(506, MSG_LEGACY_LOW);
  });
  host.ctrl(sim::DiagHost::MsgMaskAll(2, 500, 506, 0, 1));
  host.component([&] {
    EXPECT_EQ(msg_get_ssid_masks(false, 500, 506, after_off.data()), 1);
    low_off = msg_status(506, MSG_LEGACY_LOW);
  });
  const std::vector<uint32_t> want(7, MSG_LEGACY_HIGH);
  EXPECT_EQ(after_on, want);
  EXPECT_EQ(after_off, want);
  EXPECT_EQ(low_on, 0u);  // the status reads stream 1 only
  EXPECT_EQ(low_off, 0u);
}

const msg_ksr_const_record kKsr = {611, 5, MSG_LEGACY_HIGH, 0xC0FFEE01u};
const msg_ksr_const_record kKsrLow = {612, 5, MSG_LEGACY_LOW, 0xC0FFEE02u};

// Compressed messages reach the host as code 146: u8 146, u8 0, u8 n, u8 drops, u64
// stamp (low 10 bits cleared), u16 line, u16 subsystem, u32 level, u32 hash, n words.
FW_TEST(DiagMsg, CompressedMessagesCarryLineLevelHashStampAndArguments) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0x1e);
  uint64_t t0 = 0, t1 = 0;
  host.component([&] {
    t0 = diag_time_get();
    msg_ksr_send_0(&kKsr);
    msg_ksr_send_1(&kKsr, 7);
    msg_ksr_send_2(&kKsr, 7, 8);
    msg_ksr_send_3(&kKsr, 7, 8, 9);
    msg_ksr_send_var(&kKsr, 5, 1, 2, 3, 4, 5);
    msg_ksr_send_3(&kKsrLow, 1, 2, 3);  // level 0x01 is not in the mask
    t1 = diag_time_get();
  });
  std::vector<std::vector<uint32_t>> args;
  for (const Bytes& f : host.decoder.frames) {
    if (f.empty() || f[0] != 146) continue;
    ASSERT_GE(f.size(), 24u);
    EXPECT_EQ(f.size(), 24u + 4 * f[2]);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[3], 0);
    const uint64_t ts = U64(f, 4);
    EXPECT_EQ(ts & 0x3ff, 0u);
    EXPECT_GE(ts, t0 & ~uint64_t{0x3ff});
    EXPECT_LE(ts, t1);
    EXPECT_EQ(U16(f, 12), 611);
    EXPECT_EQ(U16(f, 14), 5);
    EXPECT_EQ(U32(f, 16), MSG_LEGACY_HIGH);
    EXPECT_EQ(U32(f, 20), 0xC0FFEE01u);
    std::vector<uint32_t> a;
    for (uint32_t k = 0; k < f[2]; ++k) a.push_back(U32(f, 24 + 4 * k));
    args.push_back(a);
  }
  EXPECT_EQ(args, (std::vector<std::vector<uint32_t>>{{}, {7}, {7, 8}, {7, 8, 9}, {1, 2, 3, 4, 5}}));
}

const msg_const_record kLegacy = {1234, 5, MSG_LEGACY_HIGH | MSG_LEGACY_ERROR, "legacy %d %d %d %d %d", "legacy_file"};

// In legacy mode a message goes out as the 87-byte record: u8 31, u16 1, u32 dropped,
// u32 framed, u8 level index (first level bit), 13 zero bytes, u16 line, 40 zero bytes,
// three u32 arguments (0 where absent), u64 stamp.
FW_TEST(DiagMsg, LegacyModeFramesTheEightySevenByteRecord) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  const size_t before = host.decoder.frames.size();
  uint64_t t0 = 0, t1 = 0;
  host.component([&] {
    msg_set_mode(MSG_MODE_LEGACY);
    t0 = diag_time_get();
    msg_send_var(&kLegacy, 5, 11, 12, 13, 14, 15);
    msg_send_args_1(&kLegacy, 21);
    t1 = diag_time_get();
  });
  std::vector<Bytes> records;
  for (size_t i = before; i < host.decoder.frames.size(); ++i) {
    const Bytes& f = host.decoder.frames[i];
    if (!f.empty() && f[0] == 31 && f.size() == 87 && U16(f, 25) == 1234) records.push_back(f);
  }
  ASSERT_EQ(records.size(), 2u);
  for (const Bytes& r : records) {
    EXPECT_EQ(U16(r, 1), 1);
    EXPECT_EQ(r[11], 2);  // 0x04 is bit 2
    EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 25), Bytes(13, 0));
    EXPECT_EQ(Bytes(r.begin() + 27, r.begin() + 67), Bytes(40, 0));
    const uint64_t ts = U64(r, 79);
    EXPECT_EQ(ts & 0x3ff, 0u);
    EXPECT_GE(ts, t0 & ~uint64_t{0x3ff});
    EXPECT_LE(ts, t1);
  }
  EXPECT_EQ(U32(records[0], 67), 11u);
  EXPECT_EQ(U32(records[0], 71), 12u);
  EXPECT_EQ(U32(records[0], 75), 13u);
  EXPECT_EQ(U32(records[1], 67), 21u);
  EXPECT_EQ(U32(records[1], 71), 0u);
  EXPECT_EQ(U32(records[1], 75), 0u);
  EXPECT_EQ(U32(records[1], 7), U32(records[0], 7) + 1);  // one more message framed
}

}  // namespace
