// The diag service's own commands through the diag host: mask settings for
// messages, logs and events, log on demand, statistics, the time-stamped echo,
// framing, subsystem 50 and the stress test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diag_internal.h"
#include "diag_test_support.h"
#include "diagdiag.h"
#include "diaglog.h"
#include "diagpkt.h"
#include "event.h"
#include "firmware_test.h"
#include "msg.h"
#include "rcevt.h"
#include "sys_heap.h"
#include "time_conv.h"

namespace {

using diag_test::Host;
using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void Add32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Add16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

struct Rig {
  explicit Rig(sim::Chip& chip) : host((diag_test::boot(chip), chip)) {
    host.connect();
    host.enable_messages();
  }
  // The frame a request brings back: the first new one with the request's code or
  // an error code (empty when none came). Frames, not decoded responses: a
  // response with the event-report code would be taken for a report.
  Bytes ask(const Bytes& req) {
    size_t before = host.decoder.frames.size();
    host.request(req);
    for (size_t i = before; i < host.decoder.frames.size(); ++i) {
      const Bytes& f = host.decoder.frames[i];
      if (!f.empty() && (f[0] == req[0] || f[0] == 19 || f[0] == 20 || f[0] == 21)) return f;
    }
    return {};
  }
  // Runs the stress tasks to their end: steps of 20 ms, at most 20 of them.
  void finish_stress(sim::Chip& chip) {
    for (int i = 0; i < 20 && diagdiag_stress_held(); ++i) {
      chip.run_for(sim::Clock::kTicksPerSecond / 50);
      host.pump();
    }
  }
  Host host;
};

uint64_t ClockMs(sim::Chip& chip) { return chip.clock().now() * 1000 / sim::Clock::kTicksPerSecond; }

const msg_const_record kProbe = {7, 5, MSG_LEGACY_HIGH, "probe %d", "diagdiag_file"};

size_t Probes(const Host& host) {
  size_t n = 0;
  for (const auto& m : host.decoder.messages) n += m.file == "diagdiag_file";
  return n;
}

// Plain message commands: the legacy level, ranges, masks read and written.
FW_TEST(DiagBuiltin, MessageMaskCommands) {
  Rig rig(chip);
  rig.host.component([] { msg_send_args_1(&kProbe, 1); });
  ASSERT_EQ(Probes(rig.host), 1u);

  // 125/1: the 23 ranges in exactly 100 bytes.
  Bytes ranges = rig.ask({125, 1});
  ASSERT_EQ(ranges.size(), 100u);
  EXPECT_EQ(ranges[2], 1);
  EXPECT_EQ(U32(ranges, 4), 23u);
  EXPECT_EQ(U16(ranges, 8), msg_ssid_table[0].first);

  // 125/4 sets ids 5..6, 125/3 reads them back; an id outside every range gives 0.
  Bytes set = {125, 4, 5, 0, 6, 0, 0, 0};
  Add32(set, 0x3);
  Add32(set, 0x7);
  Bytes echoed = rig.ask(set);
  ASSERT_EQ(echoed.size(), set.size());
  EXPECT_EQ(echoed[6], 1);
  Bytes got = rig.ask({125, 3, 5, 0, 6, 0});
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[6], 1);
  // At most 1000 ids a read, here and in the per-stream form (18/97/3): 1001 are refused
  // as a bad parameter, while the answer to 1000 (4,008 bytes and more) is too large
  // for a response and is dropped.
  for (const Bytes& q : {Bytes{125, 3, 0, 0, 0xE7, 0x03}, Bytes{75, 18, 97, 0, 1, 3, 1, 0, 0, 0, 0xE7, 0x03}}) {
    const uint32_t too_large = diagpkt_stats()->too_large;
    EXPECT_TRUE(rig.ask(q).empty());
    EXPECT_EQ(diagpkt_stats()->too_large, too_large + 1);
    Bytes more = q;
    more[q.size() - 2] = 0xE8;  // ids 0..1000
    const Bytes refused = rig.ask(more);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0], DIAG_BAD_PARM_F);
  }
  EXPECT_EQ(U32(got, 8), 0x3u);
  EXPECT_EQ(U32(got, 12), 0x7u);
  Bytes outside = rig.ask({125, 3, 0xFE, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(outside.size(), 16u);
  EXPECT_EQ(outside[6], 0);

  // 31 with level index 7: every stream-1 mask off, the next message is not sent.
  Bytes legacy = rig.ask({31, 7, 0});
  ASSERT_EQ(legacy.size(), 87u);
  EXPECT_EQ(legacy[0], 31);
  rig.host.component([] { msg_send_args_1(&kProbe, 2); });
  EXPECT_EQ(Probes(rig.host), 1u);
  // 125/5 turns them all on again.
  Bytes all = rig.ask({125, 5, 0, 0, 0x1f, 0, 0, 0});
  EXPECT_EQ(all, (Bytes{125, 5, 1, 0, 0x1f, 0, 0, 0}));
  rig.host.component([] { msg_send_args_1(&kProbe, 3); });
  EXPECT_EQ(Probes(rig.host), 2u);

  // Errors: unknown operation, short requests, a range too large to answer.
  const std::pair<Bytes, uint8_t> errors[] = {
      {{125, 9}, 20}, {{125}, 21}, {{125, 3, 5, 0}, 21}, {{125, 4, 5, 0, 6, 0, 0, 0}, 21},
      {{125, 2, 0, 0, 0xFF, 0xFF}, 20}, {{31, 7}, 21},
  };
  for (const auto& [req, code] : errors) {
    Bytes r = rig.ask(req);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], code) << int(req[0]) << "/" << (req.size() > 1 ? int(req[1]) : -1);
  }
}

Bytes LogConfig(uint32_t op, std::initializer_list<uint32_t> words, const Bytes& mask = {}) {
  Bytes b = {115, 0, 0, 0};
  Add32(b, op);
  for (uint32_t w : words) Add32(b, w);
  b.insert(b.end(), mask.begin(), mask.end());
  return b;
}

// Plain log commands: configuration, the legacy bitmap, the 32-bit word, on demand.
FW_TEST(DiagBuiltin, LogMaskCommands) {
  Rig rig(chip);
  Bytes largest = rig.ask(LogConfig(1, {}));
  ASSERT_EQ(largest.size(), 76u);
  EXPECT_EQ(U32(largest, 12 + 4), diaglog_largest_item(1));
  // The largest item of each of the 16 equipment ids: 1, 10 and 11 have more than item 0.
  for (uint32_t id = 0; id < 16; ++id) {
    const uint32_t want = id == 1 ? 0x808 : id == 10 ? 0x38a : id == 11 ? 0x201 : 0;
    EXPECT_EQ(U32(largest, 12 + 4 * id), want) << id;
    EXPECT_EQ(diaglog_largest_item(id), want) << id;
  }
  EXPECT_EQ(diaglog_largest_item(16), 0u);

  // Equipment 1 all on, then 20 items: items 0-19 on, 20 and above off.
  Bytes ones(diaglog_largest_item(1) / 8 + 1, 0xff);
  ASSERT_FALSE(rig.ask(LogConfig(3, {1, diaglog_largest_item(1) + 1u}, ones)).empty());
  Bytes twenty = rig.ask(LogConfig(3, {1, 20}, {0xff, 0xff, 0xff}));
  ASSERT_EQ(twenty.size(), 12u + 8u + ones.size());
  EXPECT_EQ(U32(twenty, 8), 0u);
  Bytes now = rig.ask(LogConfig(4, {1}));
  ASSERT_EQ(now.size(), twenty.size());
  EXPECT_EQ(now[20], 0xff);
  EXPECT_EQ(now[21], 0xff);
  EXPECT_EQ(now[22], 0x0f);
  for (size_t i = 23; i < now.size(); ++i) ASSERT_EQ(now[i], 0) << i;
  EXPECT_EQ(diaglog_status(0x1013), 1);
  EXPECT_EQ(diaglog_status(0x1014), 0);

  // Equipment ids above 13 and unknown operations are bad parameters.
  EXPECT_EQ(rig.ask(LogConfig(4, {14}))[0], 20);
  EXPECT_EQ(rig.ask(LogConfig(9, {}))[0], 20);
  EXPECT_EQ(rig.ask({115, 0, 0})[0], 21);

  // 93: n = 0 reads equipment 1's build mask, after its item count; a bitmap sets
  // items MSB first.
  const Bytes build = rig.ask({93, 0, 0});
  ASSERT_EQ(build.size(), 261u);
  EXPECT_EQ(U16(build, 1), diaglog_largest_item(1) + 1u);
  EXPECT_EQ(rig.ask({93, 9, 0, 0x80, 0x80}), (Bytes{93}));
  EXPECT_EQ(diaglog_status(0x1000), 1);
  EXPECT_EQ(diaglog_status(0x1001), 0);
  EXPECT_EQ(diaglog_status(0x1008), 1);
  EXPECT_EQ(diaglog_status(0x1009), 0);
  EXPECT_EQ(rig.ask({93, 9, 0, 0x80})[0], 21);  // length must match n
  // An n far beyond equipment 1 stops at its mask: equipment 2 stays off.
  const uint32_t huge = 30000;
  Bytes big = {93};
  Add16(big, huge);
  big.resize(3 + (huge + 7) / 8, 0xff);
  EXPECT_EQ(rig.ask(big), (Bytes{93}));
  EXPECT_EQ(diaglog_status(0x1000 + diaglog_largest_item(1)), 1);
  EXPECT_EQ(diaglog_status(0x2000), 0);

  // 15: items 0-31 from the word, everything above off.
  EXPECT_EQ(rig.ask({15, 0x01, 0, 0, 0x80}), (Bytes{15}));
  EXPECT_EQ(diaglog_status(0x1000), 1);
  EXPECT_EQ(diaglog_status(0x101F), 1);
  EXPECT_EQ(diaglog_status(0x1001), 0);
  EXPECT_EQ(diaglog_status(0x1020), 0);

  // 120: the registered function's result, 3 without one.
  rig.host.component([] { diaglog_on_demand_register(0x1234, [](uint16_t) -> uint32_t { return 1; }); });
  EXPECT_EQ(rig.ask({120, 0x34, 0x12}), (Bytes{120, 0x34, 0x12, 1}));
  EXPECT_EQ(rig.ask({120, 0x35, 0x12}), (Bytes{120, 0x35, 0x12, 3}));
}

// Event commands, plain and per stream.
FW_TEST(DiagBuiltin, EventMaskCommands) {
  Rig rig(chip);
  EXPECT_EQ(rig.ask({96, 1}), (Bytes{96, 0, 0}));
  Bytes mask = rig.ask({129});
  ASSERT_EQ(mask.size(), 320u);
  EXPECT_EQ(U16(mask, 4), 2512);
  EXPECT_EQ(mask[6], 0xff);
  EXPECT_EQ(rig.ask({96, 0}).size(), 3u);
  mask = rig.ask({129});
  EXPECT_EQ(mask[6], 0);
  // 130 sets the first 10 bits.
  Bytes set = rig.ask({130, 0, 0, 0, 10, 0, 0xff, 0x03});
  ASSERT_EQ(set.size(), 320u);
  EXPECT_EQ(set[6], 0xff);
  EXPECT_EQ(set[7], 0x03);
  EXPECT_EQ(set[8], 0);
  // 18/96: get stream 2, set all on for both streams, stream 0 only for all.
  Bytes got = rig.ask({75, 18, 96, 0, 1, 1, 2});
  ASSERT_EQ(got.size(), 324u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{75, 18, 96, 0, 1, 1, 2, 0}));  // 4-6 echoed, status 0
  EXPECT_EQ(U16(got, 8), 2512);
  EXPECT_EQ(rig.ask({75, 18, 96, 0, 1, 3, 0, 1}), (Bytes{75, 18, 96, 0, 1, 3, 0, 0}));
  EXPECT_EQ(event_stream_mask(2)[313], 0xff);
  EXPECT_EQ(rig.ask({75, 18, 96, 0, 1, 1, 0})[0], 20);
  EXPECT_EQ(rig.ask({75, 18, 96, 0, 2, 1, 1})[0], 20);

  // Stream 1 all on, with zero bytes trailing the request; then a set of 64 bits that
  // carries two bytes: only bits 0-15 change.
  Bytes on = {75, 18, 96, 0, 1, 3, 1, 1};
  on.resize(24, 0);
  EXPECT_EQ(rig.ask(on).size(), 8u);
  Bytes two = rig.ask({75, 18, 96, 0, 1, 2, 1, 0, 64, 0, 0x00, 0x00});
  ASSERT_EQ(two.size(), 324u);
  EXPECT_EQ(Bytes(two.begin() + 10, two.begin() + 18), (Bytes{0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

// A message configuration command of either form sets the message mode back to
// normal: after the legacy setting (31) messages go out as 87-byte records, after
// 18/97 as extended messages again.
FW_TEST(DiagBuiltin, MessageConfigurationEndsTheLegacyMode) {
  Rig rig(chip);
  auto last_code = [&] {
    rig.host.component([] { msg_send_args_1(&kProbe, 1); });
    for (size_t i = rig.host.decoder.frames.size(); i-- > 0;) {
      const Bytes& f = rig.host.decoder.frames[i];
      if (!f.empty() && (f[0] == 31 || f[0] == 121)) return f[0];
    }
    return uint8_t{0};
  };
  EXPECT_EQ(last_code(), 121);
  EXPECT_EQ(rig.ask({31, 0, 0}).size(), 87u);
  EXPECT_EQ(last_code(), 31);
  EXPECT_FALSE(rig.ask({75, 18, 97, 0, 1, 1}).empty());
  EXPECT_EQ(last_code(), 121);
}

// A stream-1 event mask change turns event reporting on: events sent after it reach the host.
FW_TEST(DiagBuiltin, StreamOneEventMaskChangeTurnsReportingOn) {
  Rig rig(chip);
  EXPECT_EQ(rig.ask({96, 0}).size(), 3u);  // reporting off
  EXPECT_EQ(rig.ask({75, 18, 96, 0, 1, 3, 1, 1}).size(), 8u);
  const size_t seen = rig.host.decoder.events.size();
  rig.host.component([] {
    event_send(100);
    event_report_request(1);
  });
  size_t got = 0;
  for (size_t i = seen; i < rig.host.decoder.events.size(); ++i) got += rig.host.decoder.events[i].id == 100;
  EXPECT_EQ(got, 1u);
}

// A mask set through subsystem 18 tells the other processors which kind of mask
// changed: the named event of its kind is signalled once, 60 ms later; a set of too
// few mask bytes for the items it names is refused as too short.
FW_TEST(DiagBuiltin, MaskSetsSignalTheirKindsChange) {
  Rig rig(chip);
  static const char* const kEvents[3] = {"diag:event_mask_change", "diag:log_mask_change", "diag:msg_mask_change"};
  static uint32_t counts[3];
  auto count = [&] {
    rig.host.component([] {
      for (int k = 0; k < 3; ++k) counts[k] = rcevt_get_count_name(kEvents[k]);
    });
    return std::vector<uint32_t>(counts, counts + 3);
  };
  Bytes log = {75, 18, 98, 0, 1, 3, 1, 0};
  Add32(log, 10);
  Add32(log, 4);
  log.push_back(0xff);
  Bytes msg = {75, 18, 97, 0, 1, 4, 1, 0, 5, 0, 5, 0};
  Add32(msg, 0x1e);
  // Event mask bits of stream 2 (8 bits, one byte), a log mask and a message mask.
  const std::pair<Bytes, int> cases[] = {{{75, 18, 96, 0, 1, 2, 2, 0, 8, 0, 0x01}, 0}, {log, 1}, {msg, 2}};
  for (const auto& [request, kind] : cases) {
    SCOPED_TRACE(kEvents[kind]);
    std::vector<uint32_t> expected = count();
    const Bytes answer = rig.ask(request);
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(answer[0], 75);
    ++expected[static_cast<size_t>(kind)];
    chip.run_for(sim::Clock::kTicksPerSecond / 10);
    rig.host.pump();
    EXPECT_EQ(count(), expected);
  }
  // A set naming no items needs no mask bytes; the answer repeats version, operation
  // and stream.
  Bytes no_items = {75, 18, 98, 0, 1, 3, 2, 0};
  Add32(no_items, 10);
  Add32(no_items, 0);
  const Bytes none = rig.ask(no_items);
  ASSERT_GE(none.size(), 8u);
  EXPECT_EQ(Bytes(none.begin() + 4, none.begin() + 7), (Bytes{1, 3, 2}));
  // Twenty items of equipment 10 need three mask bytes.
  Bytes short_log = {75, 18, 98, 0, 1, 3, 1, 0};
  Add32(short_log, 10);
  Add32(short_log, 20);
  short_log.insert(short_log.end(), {0xff, 0xff});
  EXPECT_EQ(rig.ask(short_log)[0], DIAG_BAD_LEN_F);
  // The ranges read back (operation 1) repeat the request's version and operation.
  const Bytes ranges = rig.ask({75, 18, 97, 0, 1, 1});
  ASSERT_EQ(ranges.size(), 104u);
  EXPECT_EQ(ranges[4], 1);
  EXPECT_EQ(ranges[5], 1);
}

// Subsystem 18: per-stream message and log forms, echo, framing, statistics.
FW_TEST(DiagBuiltin, Subsystem18Commands) {
  Rig rig(chip);
  // 97/4 on stream 2 then 97/3 reads it back.
  Bytes set = {75, 18, 97, 0, 1, 4, 2, 0, 5, 0, 5, 0};
  Add32(set, 0x1e);
  Bytes echoed = rig.ask(set);
  ASSERT_EQ(echoed.size(), 18u);
  EXPECT_EQ(echoed[12], 1);
  Bytes got = rig.ask({75, 18, 97, 0, 1, 3, 2, 0, 5, 0, 5, 0});
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(U32(got, 14), 0x1eu);
  EXPECT_EQ(rig.ask({75, 18, 97, 0, 1, 3, 3, 0, 5, 0, 5, 0})[0], 20);  // stream 3
  EXPECT_EQ(rig.ask({75, 18, 97, 0, 1, 1}).size(), 104u);

  // 98/3 on stream 2, equipment 10, 4 items.
  Bytes log = {75, 18, 98, 0, 1, 3, 2, 0};
  Add32(log, 10);
  Add32(log, 4);
  log.push_back(0xff);
  Bytes lr = rig.ask(log);
  ASSERT_EQ(lr.size(), 8u + 8u + diaglog_largest_item(10) / 8u + 1u);
  EXPECT_EQ(lr[8], 10);
  EXPECT_EQ(U32(lr, 12), diaglog_largest_item(10));
  EXPECT_EQ(lr[16], 0x0f);
  EXPECT_EQ(rig.ask({75, 18, 98, 0, 1, 2, 1, 0, 1, 0, 0, 0})[0], 20);  // operation 2 refused
  EXPECT_EQ(rig.ask({75, 18, 98, 0, 1, 5, 1, 0, 1, 0, 0, 0})[0], 20);  // operations end at 4

  // 5120: the request after the header follows the current time, then a 0; a
  // virtual second later the time has moved on by one second.
  auto stamp_ms = [](const Bytes& echo) {
    uint64_t stamp = U32(echo, 4) | uint64_t{U32(echo, 8)} << 32;
    return (stamp >> 16) * 5 / 4;  // 1.25 ms periods
  };
  chip.run_for(sim::Clock::kTicksPerSecond);
  uint64_t before = ClockMs(chip);
  Bytes echo = rig.ask({75, 18, 0x00, 0x14, 0xAA, 0xBB});
  ASSERT_EQ(echo.size(), 6u + 9u);
  EXPECT_GE(stamp_ms(echo) + 2, before);  // whole 1.25 ms periods
  EXPECT_LE(stamp_ms(echo), ClockMs(chip));
  EXPECT_GT(stamp_ms(echo), 1000u);
  EXPECT_EQ(echo[12], 0xAA);
  EXPECT_EQ(echo[13], 0xBB);
  EXPECT_EQ(echo[14], 0);

  // Statistics: each code answers one counter; the clearing codes answer 0.
  for (uint16_t code = 5121; code <= 5134; ++code) {
    Bytes r = rig.ask({75, 18, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
    ASSERT_EQ(r.size(), 8u) << code;
    if (code >= 5127 && code <= 5129) {
      EXPECT_EQ(U32(r, 4), 0u) << code;
    }
  }
  EXPECT_GT(U32(rig.ask({75, 18, 0x03, 0x14}), 4), 0u);  // messages were allocated

  // 93: drain; 95 switches HDLC off: later frames are length-prefixed.
  EXPECT_EQ(rig.ask({75, 18, 93, 0}), (Bytes{75, 18, 93, 0}));
  // The switch takes effect at once: its own response is the first such frame.
  rig.host.raw.clear();
  rig.host.request({75, 18, 95, 0, 1, 0, 0, 0});
  const Bytes& raw = rig.host.raw;
  ASSERT_GE(raw.size(), 3u + 8u + 1u);
  EXPECT_EQ(raw[0], 0x7E);
  EXPECT_EQ(U16(raw, 1), 8u);
  EXPECT_EQ(Bytes(raw.begin() + 3, raw.begin() + 11), (Bytes{75, 18, 95, 0, 1, 0, 0, 0}));
  EXPECT_EQ(raw[11], 0x7E);
}

// The registration listing (18/5136, version 2): the answer at once echoes byte 4
// and counts the tables; the list follows as delayed responses with the same id,
// numbered from 1, each table as {code, subsystem, processor, count, count ranges}.
const diagpkt_user_table_entry kListed[] = {{0x0300, 0x0307, nullptr}, {0x1000, 0x1fff, nullptr}};
diagpkt_master_table g_listed = {0, 128, 61, 2, 0x1234, 0, -1, kListed};

FW_TEST(DiagBuiltin, RegistrationListing) {
  Rig rig(chip);
  rig.host.component([] { diagpkt_tbl_register(&g_listed); });
  const size_t before = rig.host.decoder.frames.size();
  Bytes now = rig.ask({128, 18, 0x10, 0x14, 0x5A});
  ASSERT_EQ(now.size(), 14u);
  EXPECT_EQ(now[12], 0x5A);
  const uint32_t tables = now[13];
  EXPECT_GT(tables, 1u);
  const uint16_t id = U16(now, 8);
  EXPECT_EQ(rig.ask({128, 18, 0x10, 0x14})[0], 21);  // 4 bytes
  uint32_t listed = 0, pieces = 0, size = 12;
  bool own = false;
  Bytes mine;
  std::vector<Bytes> records;
  for (size_t i = before; i < rig.host.decoder.frames.size(); ++i) {
    const Bytes& f = rig.host.decoder.frames[i];
    if (f.size() < 12 || f[0] != 128 || f[1] != 18 || U16(f, 2) != 5136 || U16(f, 8) != id || U16(f, 10) == 0) continue;
    EXPECT_EQ(U16(f, 10), ++pieces);
    for (size_t at = 12; at + 8 <= f.size();) {
      const uint16_t code = U16(f, at), ssid = U16(f, at + 2), count = U16(f, at + 6);
      ASSERT_LE(at + 8 + 4u * count, f.size());
      for (uint16_t k = 0; k < count; ++k)
        own |= code == 128 && ssid == 18 && U16(f, at + 8 + 4 * k) <= 5136 && U16(f, at + 10 + 4 * k) >= 5136;
      if (code == 128 && ssid == 61) mine.assign(f.begin() + at, f.begin() + at + 8 + 4 * count);
      records.emplace_back(f.begin() + at, f.begin() + at + 8 + 4 * count);
      at += 8 + 4u * count;
      size += 8 + 4u * count;
      ++listed;
    }
  }
  EXPECT_GE(pieces, 1u);
  EXPECT_EQ(listed, tables);
  EXPECT_TRUE(own) << "the table of this very command is listed";
  // A table's record: code, subsystem, processor, count, then each range's first and last code.
  EXPECT_EQ(mine, (Bytes{128, 0, 61, 0, 0x34, 0x12, 2, 0, 0x00, 0x03, 0x07, 0x03, 0x00, 0x10, 0xff, 0x1f}));
  // The listing's size: 12 and, per table, 8 and 4 a range.
  EXPECT_EQ(diagpkt_tbl_listing_size(), size);

  // The diag service's own tables: {code field, subsystem, processor} and their ranges.
  auto record = [](uint16_t code, uint16_t ssid, uint16_t proc, std::vector<std::pair<uint16_t, uint16_t>> ranges) {
    Bytes b;
    for (uint16_t v : {code, ssid, proc, static_cast<uint16_t>(ranges.size())}) Add16(b, v);
    for (auto [lo, hi] : ranges) {
      Add16(b, lo);
      Add16(b, hi);
    }
    return b;
  };
  const Bytes own_tables[] = {
      record(0xff, 18, 2, {{93, 93}, {95, 95}, {96, 96}, {98, 98}, {97, 97}}),
      record(0xff, 18, 4, {{8, 8}, {5120, 5120}, {5121, 5129}, {5130, 5132}, {5133, 5134}}),
      record(128, 18, 0, {{5136, 5136}}),
      record(0xff, 37, 0, {{0x2003, 0x2003}}),  // the crash commands
      record(0xff, 37, 0, {{0x2103, 0x2103}}),
  };
  for (const Bytes& t : own_tables)
    EXPECT_NE(std::find(records.begin(), records.end(), t), records.end()) << "table of processor " << U16(t, 4);
  // The plain table (processor 2) holds every plain command of the service.
  auto plain = std::find_if(records.begin(), records.end(),
                            [](const Bytes& r) { return U16(r, 0) == 0xff && U16(r, 2) == 0xff; });
  ASSERT_NE(plain, records.end());
  EXPECT_EQ(U16(*plain, 4), 2);
  for (uint16_t c : {31, 125, 115, 120, 93, 15, 96, 129, 130}) {
    bool in = false;
    for (size_t k = 0; k < U16(*plain, 6); ++k) in |= U16(*plain, 8 + 4 * k) <= c && c <= U16(*plain, 10 + 4 * k);
    EXPECT_TRUE(in) << c;
  }
}

// Subsystem 50: time in ms, the wrap setting and switching wrapping on.
FW_TEST(DiagBuiltin, Subsystem50Commands) {
  Rig rig(chip);
  chip.run_for(sim::Clock::kTicksPerSecond);
  uint64_t before = ClockMs(chip);
  Bytes t = rig.ask({75, 50, 0, 0});
  ASSERT_EQ(t.size(), 12u);
  uint64_t ms = U32(t, 4) | uint64_t{U32(t, 8)} << 32;
  EXPECT_GE(ms + 1, before);
  EXPECT_LE(ms, ClockMs(chip));
  EXPECT_EQ(rig.ask({75, 50, 1, 0}), (Bytes{75, 50, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rig.ask({75, 50, 2, 0}).size(), 8u);
  EXPECT_EQ(rig.ask({75, 50, 1, 0}), (Bytes{75, 50, 1, 0, 1, 0, 0, 0}));
}

// Without a host the mask commands still apply their change, and answer nothing.
FW_TEST(DiagBuiltin, MaskChangesApplyWithoutAHost) {
  diag_test::boot(chip);
  Host host(chip);
  static int answers = 0;
  host.component([] {
    static const uint8_t req[] = {125, 5, 0, 0, 0x04, 0, 0, 0};
    diag_cmd_req(req, sizeof req, [](const void*, uint32_t, void*) { ++answers; }, nullptr);
  });
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(msg_status(5, MSG_LEGACY_HIGH), 1u);
}

Bytes Stress(std::initializer_list<diagdiag_stress_desc> descs) {
  Bytes b = {75, 18, 8, 0};
  Add32(b, static_cast<uint32_t>(descs.size()));
  for (const auto& d : descs) {
    Add32(b, d.kind);
    Add32(b, d.count);
    Add32(b, d.arg);
    Add32(b, d.gap_ms);
  }
  return b;
}

// The stress test: the request echoed, then the tasks' traffic; finished tasks'
// records are freed by the diag task's idle processing.
FW_TEST(DiagBuiltin, StressTestTasksProduceTheirTrafficAndEnd) {
  Rig rig(chip);
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, DIAGDIAG_STRESS_SSID, DIAGDIAG_STRESS_SSID, 0x1f));
  rig.host.ctrl(sim::DiagHost::EventMask(1, 2, 1, {}));
  Bytes req = Stress({{DIAGDIAG_STRESS_MSG, 3, 2, 0},
                      {DIAGDIAG_STRESS_MSG_VAR, 2, 5, 10},
                      {DIAGDIAG_STRESS_EVENT_PAYLOAD, 4, 3, 0}});
  Bytes r = rig.ask(req);
  EXPECT_EQ(r, req);
  EXPECT_GE(diagdiag_stress_held(), 1u);  // the task with pauses still runs
  rig.finish_stress(chip);
  EXPECT_EQ(diagdiag_stress_held(), 0u);
  chip.run_for(2 * sim::Clock::kTicksPerSecond);  // the event report period
  rig.host.pump();
  size_t stress_msgs = 0, with_five = 0;
  for (const auto& m : rig.host.decoder.messages) {
    if (m.file != "diagdiag_stress") continue;
    ++stress_msgs;
    with_five += m.args.size() == 5;
  }
  EXPECT_EQ(stress_msgs, 5u);
  EXPECT_EQ(with_five, 2u);
  size_t events = 0;
  for (const auto& e : rig.host.decoder.events) events += e.id == DIAGDIAG_STRESS_EVENT_ID && e.payload.size() == 3;
  EXPECT_EQ(events, 4u);
  // A length that does not match the task count is refused.
  Bytes bad = req;
  bad.pop_back();
  EXPECT_EQ(rig.ask(bad)[0], 21);
}

// The traffic of each kind of stress task, item i of a task carrying the arguments
// i, i+1, i+2 ... (payload bytes likewise) so that the host can tell the items apart:
// messages of 0 to 3 arguments, variable messages of up to 9, compressed messages
// (code 146, the stress hash), log records of code 0x1000 and events 1000 with and
// without payload. A task with a gap pauses that long between its items.
FW_TEST(DiagBuiltin, StressTaskTrafficByKind) {
  Rig rig(chip);
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, DIAGDIAG_STRESS_SSID, DIAGDIAG_STRESS_SSID, 0x1f));
  rig.host.ctrl(sim::DiagHost::EventMask(1, 2, 1, {}));
  Bytes log_mask(258, 0);
  log_mask[0] = 1;  // item 0 of equipment 1
  rig.host.ctrl(sim::DiagHost::LogMask(1, 3, 1, log_mask));
  Bytes req = Stress({{DIAGDIAG_STRESS_MSG, 1, 0, 0},
                      {DIAGDIAG_STRESS_MSG, 1, 1, 0},
                      {DIAGDIAG_STRESS_MSG, 1, 2, 0},
                      {DIAGDIAG_STRESS_MSG, 2, 3, 0},
                      {DIAGDIAG_STRESS_MSG_VAR, 1, 4, 0},
                      {DIAGDIAG_STRESS_MSG_VAR, 2, 10, 0},
                      {DIAGDIAG_STRESS_MSG_KSR, 1, 0, 0},
                      {DIAGDIAG_STRESS_MSG_KSR, 1, 1, 0},
                      {DIAGDIAG_STRESS_MSG_KSR, 1, 2, 0},
                      {DIAGDIAG_STRESS_MSG_KSR, 2, 3, 0},
                      {DIAGDIAG_STRESS_LOG, 2, 20, 0},
                      {DIAGDIAG_STRESS_EVENT, 2, 0, 0},
                      {DIAGDIAG_STRESS_EVENT_PAYLOAD, 1, 3, 0},
                      {DIAGDIAG_STRESS_EVENT_PAYLOAD, 1, 300, 0}});  // an event carries 255 bytes at most
  EXPECT_EQ(rig.ask(req), req);
  rig.finish_stress(chip);
  EXPECT_EQ(diagdiag_stress_held(), 0u);
  chip.run_for(2 * sim::Clock::kTicksPerSecond);  // the event report period
  rig.host.pump();

  using Msg = std::pair<std::string, std::vector<uint32_t>>;
  std::vector<Msg> msgs;
  for (const auto& m : rig.host.decoder.messages)
    if (m.file == "diagdiag_stress") msgs.push_back({m.format, m.args});
  std::sort(msgs.begin(), msgs.end());
  const std::string var = "diag stress: %d %d %d %d %d %d %d %d %d";
  std::vector<Msg> want = {{"diag stress: no arguments", {}},
                           {"diag stress: %d", {0}},
                           {"diag stress: %d %d", {0, 1}},
                           {"diag stress: %d %d %d", {0, 1, 2}},
                           {"diag stress: %d %d %d", {1, 2, 3}},
                           {var, {0, 1, 2, 3}},
                           {var, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                           {var, {1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(msgs, want);

  // Compressed: u8 146, u8 0, u8 n, u8 drops, u64 stamp, u16 line, u16 subsystem,
  // u32 level, u32 hash, n arguments.
  std::vector<std::vector<uint32_t>> ksr;
  for (const Bytes& f : rig.host.decoder.frames) {
    if (f.size() < 20 || f[0] != 146 || U16(f, 14) != DIAGDIAG_STRESS_SSID) continue;
    EXPECT_EQ(U32(f, 16), MSG_LEGACY_HIGH);
    std::vector<uint32_t> args;
    for (uint32_t k = 0; k < f[2]; ++k) args.push_back(U32(f, 24 + 4 * k));
    EXPECT_EQ(U32(f, 20), 0x5354u);
    ksr.push_back(args);
  }
  std::sort(ksr.begin(), ksr.end());
  EXPECT_EQ(ksr, (std::vector<std::vector<uint32_t>>{{}, {0}, {0, 1}, {0, 1, 2}, {1, 2, 3}}));

  std::vector<Bytes> logs;
  for (const auto& l : rig.host.decoder.logs)
    if (l.code == DIAGDIAG_STRESS_LOG_CODE) logs.push_back(l.payload);
  std::sort(logs.begin(), logs.end());
  Bytes first(20), second(20);
  for (int b = 0; b < 20; ++b) first[b] = static_cast<uint8_t>(b), second[b] = static_cast<uint8_t>(b + 1);
  EXPECT_EQ(logs, (std::vector<Bytes>{first, second}));

  std::vector<Bytes> events;
  for (const auto& e : rig.host.decoder.events)
    if (e.id == DIAGDIAG_STRESS_EVENT_ID) events.push_back(e.payload);
  std::sort(events.begin(), events.end());
  Bytes longest(255);
  for (int b = 0; b < 255; ++b) longest[b] = static_cast<uint8_t>(b);
  EXPECT_EQ(events, (std::vector<Bytes>{{}, {}, {0, 1, 2}, longest}));

  // The stress test takes one idle slot of ten, however many requests came.
  for (int k = 0; k < 2; ++k) EXPECT_FALSE(rig.ask(Stress({{DIAGDIAG_STRESS_EVENT, 1, 0, 0}})).empty());
  int taken = 0;
  rig.host.component([&] {
    static int data[10];
    for (int& d : data) taken += diag_idle_processing_register([](void*) {}, &d);
  });
  EXPECT_EQ(taken, 9);
}

// A gap between items: consecutive messages of the task are stamped at least the gap
// apart (stamps count the 19.2 MHz system counter).
FW_TEST(DiagBuiltin, StressTaskPausesItsGapBetweenItems) {
  Rig rig(chip);
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, DIAGDIAG_STRESS_SSID, DIAGDIAG_STRESS_SSID, 0x1f));
  EXPECT_FALSE(rig.ask(Stress({{DIAGDIAG_STRESS_MSG, 3, 1, 40}})).empty());
  rig.finish_stress(chip);
  std::vector<uint64_t> ts;
  for (const auto& m : rig.host.decoder.messages)
    if (m.file == "diagdiag_stress") ts.push_back(m.ts);
  ASSERT_EQ(ts.size(), 3u);
  const uint64_t gap = 40 * sim::Clock::kTicksPerSecond / 1000 - 1024;  // less the stamp's cleared bits
  EXPECT_GE(ts[1] - ts[0], gap);
  EXPECT_GE(ts[2] - ts[1], gap);
}

// The system heap runs dry: without room for a task's record the request is only
// echoed ("Failed to allocate q_item ..."); with room for the record but not for its
// 8192-byte stack the record waits, unstarted ("Failed to allocate stack ..."), and
// starts with the next request once memory is back.
FW_TEST(DiagBuiltin, StressRecordsAndStacksFromAnExhaustedSystemHeap) {
  Rig rig(chip);
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, DIAGDIAG_STRESS_SSID, DIAGDIAG_STRESS_SSID, 0x1f));
  auto count = [&](const std::string& format) {
    size_t n = 0;
    for (const auto& m : rig.host.decoder.messages) n += m.format == format;
    return n;
  };
  static std::vector<std::pair<void*, uint32_t>> hog;
  rig.host.component([] {
    for (uint32_t size = 1u << 20; size >= 16; size /= 2)
      while (void* p = sys_malloc(size)) hog.push_back({p, size});
  });
  Bytes req = Stress({{DIAGDIAG_STRESS_MSG, 1, 0, 0}});
  EXPECT_EQ(rig.ask(req), req);
  EXPECT_EQ(count("Failed to allocate q_item for stress test.\n"), 1u);
  EXPECT_EQ(diagdiag_stress_held(), 0u);

  rig.host.component([] {
    // The pieces of 2048 bytes and less: together less than the leftover of the 4096-byte
    // pass, so never a stack's room, but a record's.
    auto small = std::stable_partition(hog.begin(), hog.end(), [](const auto& h) { return h.second > 2048; });
    for (auto it = small; it != hog.end(); ++it) sys_free(it->first);
    hog.erase(small, hog.end());
  });
  EXPECT_EQ(rig.ask(req), req);
  EXPECT_EQ(count("Failed to allocate stack for stress test.\n"), 1u);
  EXPECT_EQ(diagdiag_stress_held(), 1u);
  EXPECT_EQ(count("diag stress: no arguments"), 0u);

  rig.host.component([] {
    for (const auto& h : hog) sys_free(h.first);
    hog.clear();
  });
  Bytes next = Stress({{DIAGDIAG_STRESS_MSG, 1, 1, 0}});
  EXPECT_EQ(rig.ask(next), next);
  for (int i = 0; i < 20 && diagdiag_stress_held(); ++i) {
    chip.run_for(sim::Clock::kTicksPerSecond / 50);
    rig.host.enable_messages();  // traffic: the diag task passes its loop and collects
  }
  EXPECT_EQ(diagdiag_stress_held(), 0u);
  EXPECT_EQ(count("diag stress: no arguments"), 1u);
  EXPECT_EQ(count("diag stress: %d"), 1u);
}

}  // namespace
