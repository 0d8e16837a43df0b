// The message RAM trace: records decoded by the diag host's trace parser, the
// ring's wrap, the buffered-only control and the trace's diag command.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diag_test_support.h"
#include "f3_trace.h"
#include "firmware_test.h"
#include "msg.h"
#include "ulog.h"

namespace {

using diag_test::Host;

const msg_const_record kMsg = {321, 5, MSG_LEGACY_HIGH, "trace %d %d", "trace_test"};
const msg_const_record kHigh = {322, 5, 0x20, "above the legacy levels", "trace_test"};

// This test's records between two write indexes.
std::vector<sim::TraceRecord> Mine(uint32_t from, uint32_t to, const msg_const_record* desc) {
  std::vector<sim::TraceRecord> mine;
  for (const auto& r : sim::DiagHost::DecodeTrace(f3_trace_ring(), F3_TRACE_RING_SIZE, from, to))
    if (r.descriptor == ulog_address(desc)) mine.push_back(r);
  return mine;
}

FW_TEST(F3Trace, RecordsPackArgumentsAndWrapAtTheEnd) {
  diag_test::boot(chip);
  Host host(chip);
  const f3_trace_state* st = f3_trace_get_state();
  EXPECT_EQ(st->control, 0x01);  // from device configuration
  EXPECT_EQ(st->detail, 0xff);
  uint32_t from = 0, to = 0;
  host.component([&] {
    from = st->write_index;
    msg_send_args_2(&kMsg, 5, 300);
    to = st->write_index;
  });
  auto recs = Mine(from, to, &kMsg);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].size_code, 2);
  EXPECT_EQ(recs[0].nargs, 2);
  EXPECT_EQ(recs[0].kind, 0);
  EXPECT_TRUE(recs[0].has_time);
  EXPECT_EQ(recs[0].args, (std::vector<uint32_t>{5, 300}));
  EXPECT_EQ(to - from, 16u + 4u);
  // The header record names the build.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f3_trace_header() + 12), 10), "TV_IMAGE_V");

  // Argument widths by the largest argument.
  struct Width {
    uint32_t a1, a2;
    uint8_t code;
  };
  for (const Width& w : {Width{1, 255, 3}, Width{0x10000, 1, 1}, Width{0x1000000, 1, 0}}) {
    host.component([&] {
      from = st->write_index;
      msg_send_args_2(&kMsg, w.a1, w.a2);
      to = st->write_index;
    });
    recs = Mine(from, to, &kMsg);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].size_code, w.code) << w.a1;
    EXPECT_EQ(recs[0].args, (std::vector<uint32_t>{w.a1, w.a2}));
  }

  // Records until one straddles the end of the ring.
  uint32_t before = 0;
  host.component([&] {
    for (uint32_t i = 0; i < 10000 && !st->wrapped; ++i) {
      before = st->write_index;
      msg_send_args_2(&kMsg, i & 0xff, 7);
    }
  });
  ASSERT_EQ(st->wrapped, 1);
  ASSERT_LT(st->write_index, before);
  recs = Mine(before, st->write_index, &kMsg);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].args[1], 7u);
  EXPECT_EQ(recs[0].offset, before);
}

FW_TEST(F3Trace, ControlsAndTheDiagCommand) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  const f3_trace_state* st = f3_trace_get_state();
  uint32_t from = 0, to = 0;
  auto send = [&](const msg_const_record* desc) {
    host.component([&] {
      from = st->write_index;
      msg_send_args_2(desc, 1, 2);
      to = st->write_index;
    });
    return Mine(from, to, desc).size();
  };
  // Buffered only: without the host's message mask no packet is built, so nothing is traced.
  host.component([] { f3_trace_set_config(0x09, 0xff); });
  EXPECT_EQ(send(&kMsg), 0u);
  host.enable_messages();
  EXPECT_EQ(send(&kMsg), 1u);

  struct Case {
    std::vector<uint8_t> req;
    uint8_t error;  // 0: accepted
  };
  const Case cases[] = {
      {{75, 18, 0x16, 0x14, 0, 0}, 21},
      {{75, 18, 0x16, 0x14, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}, 20},
      {{75, 18, 0x16, 0x14, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, 20},
      {{75, 18, 0x16, 0x14, 0, 0, 0, 0, 1, 0, 0, 0}, 20},
      {{75, 18, 0x16, 0x14, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const size_t n = host.decoder.responses.size();
    host.request(c.req);
    ASSERT_EQ(host.decoder.responses.size(), n + 1);
    const auto& r = host.decoder.responses.back();
    if (c.error) {
      EXPECT_EQ(r[0], c.error);
    } else {
      EXPECT_EQ(r, (std::vector<uint8_t>{75, 18, 0x16, 0x14, 0, 0, 0, 0}));
    }
  }
  EXPECT_EQ(st->control, 1);
  EXPECT_EQ(st->detail, 7);
  EXPECT_EQ(st->level_mask, 0xffffffe0u);
  // Detail 0x07: every level above 0x10, none of the legacy ones; arguments and time
  // stamps kept.
  EXPECT_EQ(send(&kMsg), 0u);
  ASSERT_EQ(send(&kHigh), 1u);
  const auto r = Mine(from, to, &kHigh)[0];
  EXPECT_TRUE(r.has_time);
  EXPECT_EQ(r.size_code, 3);
  EXPECT_EQ(to - from, 16u + 2u);
  // Without detail bit 1 no time stamp; without bit 0 no arguments either.
  struct Detail {
    uint8_t detail;
    uint32_t length;
  };
  for (const Detail& d : {Detail{0xfd, 10 + 2}, Detail{0xfc, 10}}) {
    host.component([&] { f3_trace_set_config(0x01, d.detail); });
    ASSERT_EQ(send(&kMsg), 1u) << int(d.detail);
    EXPECT_FALSE(Mine(from, to, &kMsg)[0].has_time) << int(d.detail);
    EXPECT_EQ(to - from, d.length) << int(d.detail);
  }
}

}  // namespace
