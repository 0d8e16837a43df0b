// The diag service through the diag host on the ports: debug messages, commands,
// log packets, events and malformed requests.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <string>

#include "diag.h"
#include "diag_internal.h"
#include "diag_test_support.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "dsm.h"
#include "diaglog.h"
#include "diagpkt.h"
#include "event.h"
#include "firmware_test.h"
#include "msg.h"
#include "oru.h"

namespace {

using diag_test::Host;

// The messages of the test's own components: the firmware's tasks report through
// the same ports (subsystem 0, e.g. the subsystem monitor at start-up).
std::vector<sim::DiagMessage> Own(const Host& host) {
  std::vector<sim::DiagMessage> own;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.file == "comp_file" || m.file == "f") own.push_back(m);
  return own;
}

const msg_const_record kHello = {1234, 5, MSG_LEGACY_HIGH, "hello %d and 0x%x", "comp_file"};
const msg_const_record kTopLevel = {77, 5, MSG_LEGACY_FATAL, "top level", "comp_file"};

// Independent check of a frame: unescape, then RFC 1662 CRC over payload + CRC bytes.
bool FrameCrcGood(const std::vector<uint8_t>& raw_frame) {
  std::vector<uint8_t> body;
  bool esc = false;
  for (uint8_t b : raw_frame) {
    if (b == 0x7E) break;
    if (b == 0x7D) {
      esc = true;
      continue;
    }
    body.push_back(esc ? b ^ 0x20 : b);
    esc = false;
  }
  uint32_t crc = 0xffff;
  for (uint8_t b : body) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? crc >> 1 ^ 0x8408 : crc >> 1;
  }
  return body.size() > 2 && crc == 0xf0b8;  // the good-frame residue
}

FW_TEST(DiagMessages, ArriveAsOneFrameOnlyWithTheMaskOn) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.component([] { msg_send_args_2(&kHello, 7, 0xbeef); });
  EXPECT_TRUE(Own(host).empty());  // no masks from the host yet
  host.enable_messages();
  host.component([] { msg_send_args_2(&kHello, 7, 0xbeef); });
  ASSERT_EQ(Own(host).size(), 1u);
  EXPECT_EQ(host.decoder.bad_frames, 0u);
  EXPECT_TRUE(FrameCrcGood(host.raw));
  EXPECT_EQ(host.raw.back(), 0x7E);
  const sim::DiagMessage m = Own(host)[0];
  EXPECT_EQ(m.line, 1234);
  EXPECT_EQ(m.ss_id, 5);
  EXPECT_EQ(m.level, MSG_LEGACY_HIGH);
  EXPECT_EQ(m.args, (std::vector<uint32_t>{7, 0xbeef}));
  EXPECT_EQ(m.format, "hello %d and 0x%x");
  EXPECT_EQ(m.file, "comp_file");
  EXPECT_EQ(m.text, "hello 7 and 0xbeef");
  EXPECT_EQ(m.ts & 0x3ff, 0u);  // low 10 bits of the stamp are cleared

  // Only the levels of the mask go out.
  host.enable_messages(0x0f);
  host.component([] {
    msg_send_plain(&kTopLevel);
    msg_send_args_1(&kHello, 1);
  });
  ASSERT_EQ(Own(host).size(), 2u);
  EXPECT_EQ(Own(host)[1].args, (std::vector<uint32_t>{1}));
  host.ctrl(sim::DiagHost::MsgMaskAll(1, 0, 100, 0, 1));
  host.component([] { msg_send_args_1(&kHello, 2); });
  EXPECT_EQ(Own(host).size(), 2u);

  // A subsystem id above 255 goes out in both bytes; sending leaves the interrupts free.
  host.ctrl(sim::DiagHost::MsgMaskAll(1, 500, 506, 0x1f));
  static const msg_const_record kHigh = {77, 505, MSG_LEGACY_HIGH, "high id", "comp_file"};
  static uint32_t locked_after = 1;
  host.component([] {
    msg_send_plain(&kHigh);
    locked_after = oru_int_lock();
    if (!locked_after) oru_int_free();
  });
  EXPECT_EQ(locked_after, 0u);
  ASSERT_EQ(Own(host).size(), 3u);
  EXPECT_EQ(Own(host).back().ss_id, 505);
  EXPECT_EQ(Own(host).back().text, "high id");
}

// A sender's own stamp goes out whole, both words, with the low 10 bits cleared; a
// file name longer than 512 characters goes out as its first 512, the byte at index
// 512 and one NUL.
FW_TEST(DiagMessages, GivenStampsAndCutNamesGoOutAsSent) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  static char name[601];
  std::memset(name, 'f', 600);
  name[600] = 0;
  static const msg_const_record kLong = {4321, 5, MSG_LEGACY_HIGH, "long name", name};
  host.component([] {
    msg_send_ts(&kHello, 0x12345678, 0x9abc);
    msg_send_plain(&kLong);
  });
  ASSERT_EQ(Own(host).size(), 1u);
  EXPECT_EQ(Own(host)[0].ts, 0x00009abc12345400ull);
  size_t longs = 0;
  for (const sim::DiagMessage& m : host.decoder.messages) {
    if (m.line != 4321) continue;
    ++longs;
    EXPECT_EQ(m.file, std::string(513, 'f'));
  }
  EXPECT_EQ(longs, 1u);
  const std::vector<uint8_t>* frame = nullptr;
  for (const std::vector<uint8_t>& f : host.decoder.frames)
    if (f.size() > 20 && f[0] == 121 && (f[12] | f[13] << 8) == 4321) frame = &f;
  ASSERT_NE(frame, nullptr);
  const std::vector<uint8_t> tail(frame->end() - 3, frame->end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{'f', 'f', 0}));  // one NUL behind the cut name
}

// A host whose feature mask has bit 6 gets versioned frames on the data port:
// 0x7E, 0x01, length low and high, the payload as it is, 0x7E. A mask without the
// bit brings HDLC framing back.
FW_TEST(DiagMessages, FeatureBitSixSwitchesTheDataPortToVersionedFrames) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.ctrl(sim::DiagHost::CtrlMessage(8, {1, 0, 0, 0, 0x40}));
  host.raw.clear();
  host.component([] { msg_send_args_2(&kHello, 0x7E, 0x7D); });
  const std::vector<uint8_t>& raw = host.raw;
  ASSERT_GE(raw.size(), 5u);
  EXPECT_EQ(raw[0], 0x7E);
  EXPECT_EQ(raw[1], 0x01);
  const uint32_t len = raw[2] | raw[3] << 8;
  ASSERT_EQ(raw.size(), len + 5u);
  EXPECT_EQ(raw[len + 4], 0x7E);
  EXPECT_EQ(raw[4], 121);  // the extended message, unescaped
  const std::vector<uint8_t> args = {0x7E, 0, 0, 0, 0x7D, 0, 0, 0};
  EXPECT_NE(std::search(raw.begin() + 4, raw.end() - 1, args.begin(), args.end()), raw.end() - 1);
  const size_t before = Own(host).size();
  host.ctrl(sim::DiagHost::CtrlMessage(8, {1, 0, 0, 0, 0x03}));
  host.component([] { msg_send_args_1(&kHello, 5); });
  ASSERT_EQ(Own(host).size(), before + 1);
  EXPECT_EQ(Own(host).back().args, (std::vector<uint32_t>{5}));
}

FW_TEST(DiagMessages, FullRingDropsAreCountedAndReported) {
  // The component outranks the diag task: the ring fills before anything drains.
  diag_test::boot(chip, 200);
  Host host(chip);
  host.connect();
  host.enable_messages();
  constexpr uint32_t kSent = 3000;
  static uint32_t locked_after = 0;
  static uint32_t framed_before = 0;
  host.component([] { framed_before = msg_state.framed; });
  host.component([] {
    for (uint32_t i = 0; i < kSent; ++i) {
      msg_send_args_3(&kHello, i, 0, 0);
      if (msg_state.dropped_total == 1) {
        // The first drop leaves the interrupts as the sender had them: free.
        locked_after = oru_int_lock();
        if (!locked_after) oru_int_free();
      }
    }
  });
  EXPECT_EQ(locked_after, 0u);
  uint32_t received = static_cast<uint32_t>(Own(host).size());
  ASSERT_GT(received, 1000u);
  ASSERT_LT(received, kSent);
  EXPECT_EQ(msg_state.dropped_total, kSent - received);
  // Delivered in order; the next message carries the losses (at most 255).
  for (uint32_t i = 0; i < received; ++i) ASSERT_EQ(Own(host)[i].args[0], i);
  host.component([] { msg_send_args_1(&kHello, 9); });
  // The first message after the losses, whichever task sent it, carries them.
  const std::vector<sim::DiagMessage>& all = host.decoder.messages;
  auto last_of_burst = std::find_if(all.rbegin(), all.rend(), [&](const sim::DiagMessage& m) {
    return m.file == "comp_file" && m.args.size() == 3 && m.args[0] == received - 1;
  });
  ASSERT_NE(last_of_burst, all.rend());
  ASSERT_NE(last_of_burst.base(), all.end());
  EXPECT_EQ(last_of_burst.base()->drops, 255);
  // Framing counts each message with the drops its packet carries (at most 255).
  EXPECT_GE(msg_state.framed - framed_before, received + 1 + 255);
  EXPECT_EQ(Own(host).back().args, (std::vector<uint32_t>{9}));
  EXPECT_EQ(msg_state.dropped_since, 0u);
}

// A host that stops reading fills the data port: the transport keeps the rest
// queued and resumes on the port's write event once the host reads again.
FW_TEST(DiagMessages, FullPortHoldsOutputUntilTheHostReadsAgain) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.hold(true);
  constexpr uint32_t kSent = 400;  // several FIFOs' worth of frames
  host.component([] {
    for (uint32_t i = 0; i < kSent; ++i) msg_send_args_2(&kHello, i, 0xbeef);
  });
  ASSERT_TRUE(Own(host).empty());
  EXPECT_GT(host.data_waiting(), DIAGCOMM_FIFO_SIZE - 4096);  // the FIFO is full
  host.hold(false);
  host.pump();
  ASSERT_EQ(Own(host).size(), kSent);
  EXPECT_EQ(host.decoder.bad_frames, 0u);
  EXPECT_EQ(msg_state.dropped_total, 0u);
  for (uint32_t i = 0; i < kSent; ++i) ASSERT_EQ(Own(host)[i].args[0], i);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(DiagMessages, LongFormatIsCutAtTheLimitWithANul) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  static std::string fmt(600, 'a');
  static msg_const_record desc = {1, 0, MSG_LEGACY_LOW, nullptr, "f"};
  desc.fmt = fmt.c_str();
  host.component([] { msg_send_plain(&desc); });
  ASSERT_EQ(Own(host).size(), 1u);
  EXPECT_EQ(Own(host)[0].format.size(), 513u);
  EXPECT_EQ(Own(host)[0].file, "f");
}

// A message formatted on the target asks for (F + 101 + L + 7) / 4 words: a 6,053-byte
// format with a one-letter file name fills the largest packet (16 + 4 x 1,540 = 6,176
// bytes) and goes out whole. A longer one is held to that packet: its text is cut to the
// 6,154 bytes left behind the header and the name (6,153 characters and the NUL).
FW_TEST(DiagMessages, FormattedOnTheTargetUpToTheLargestPacket) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  static std::string fmt;
  static msg_const_record desc = {3, 0, MSG_LEGACY_LOW, nullptr, "f"};
  for (const size_t length : {size_t{6053}, size_t{6054}, size_t{7000}}) {
    SCOPED_TRACE(length);
    fmt.assign(length, 'a');
    desc.fmt = fmt.c_str();
    const size_t before = Own(host).size();
    host.component([] { msg_send_sprintf(&desc); });
    ASSERT_EQ(Own(host).size(), before + 1);
    EXPECT_EQ(Own(host).back().text, fmt.substr(0, 6153));
  }
  EXPECT_EQ(msg_state.dropped_total, 0u);
  EXPECT_EQ(host.decoder.bad_frames, 0u);
}

// --- Commands --------------------------------------------------------------------------

void* Echo(void* req, uint16_t len) {
  uint8_t* r = static_cast<uint8_t*>(diagpkt_alloc(static_cast<uint8_t*>(req)[0], len));
  if (r) std::memcpy(r, req, len);
  return r;
}
uint16_t g_delay_id;
void* DelayedCmd(void* req, uint16_t) {
  const uint8_t* q = static_cast<const uint8_t*>(req);
  uint8_t* r = static_cast<uint8_t*>(diagpkt_subsys_alloc_v2(q[1], static_cast<uint16_t>(q[2] | q[3] << 8), 12));
  g_delay_id = diagpkt_subsys_get_delayed_rsp_id(r);
  return r;
}
const diagpkt_user_table_entry kPlain[] = {{200, 201, Echo}, {202, 202, nullptr}};
diagpkt_master_table g_plain_tbl = {0, 0xff, 0xff, 2, 0xff, 0, -1, kPlain};
const diagpkt_user_table_entry kV2[] = {{0x10, 0x10, DelayedCmd}};
diagpkt_master_table g_v2_tbl = {1, 128, 60, 1, 0, 0, -1, kV2};

FW_TEST(DiagCommands, RegisteredUnknownAndDelayed) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.component([] {
    diagpkt_tbl_register(&g_plain_tbl);
    diagpkt_tbl_register(&g_v2_tbl);
  });
  host.request({200, 1, 2, 3});
  ASSERT_EQ(host.decoder.responses.size(), 1u);
  EXPECT_EQ(host.decoder.responses[0], (std::vector<uint8_t>{200, 1, 2, 3}));

  struct Case {
    std::vector<uint8_t> req;
    std::vector<uint8_t> rsp;
  };
  std::vector<uint8_t> long_unknown(40);
  for (size_t i = 0; i < 40; ++i) long_unknown[i] = static_cast<uint8_t>(150 + i);
  std::vector<uint8_t> echo19 = {19};
  echo19.insert(echo19.end(), long_unknown.begin(), long_unknown.begin() + 16);
  const Case cases[] = {
      {{75, 1, 2}, {21, 75, 1, 2}},       // subsystem packet shorter than 4 bytes
      {{202}, {19, 202}},                 // covering entry without handler
      {long_unknown, echo19},             // no table: 17 bytes
  };
  for (const Case& c : cases) {
    size_t before = host.decoder.responses.size();
    host.request(c.req);
    ASSERT_EQ(host.decoder.responses.size(), before + 1);
    EXPECT_EQ(host.decoder.responses.back(), c.rsp);
  }

  // A version-2 command of a table with delayed responses: immediate answer with
  // an id, then a delayed response with the same id from another task.
  host.request({128, 60, 0x10, 0});
  ASSERT_EQ(host.decoder.responses.back().size(), 12u);
  uint16_t id = static_cast<uint16_t>(host.decoder.responses.back()[8] | host.decoder.responses.back()[9] << 8);
  EXPECT_EQ(id, 2);  // the first id handed out
  EXPECT_EQ(id, g_delay_id);
  host.component([] {
    uint8_t* d = static_cast<uint8_t*>(diagpkt_subsys_alloc_v2_delay(60, 0x10, g_delay_id, 13));
    ASSERT_NE(d, nullptr);
    d[12] = 0x5a;
    diagpkt_delay_commit(d);
  });
  const std::vector<uint8_t>& late = host.decoder.responses.back();
  ASSERT_EQ(late.size(), 13u);
  EXPECT_EQ(late[0], 128);
  EXPECT_EQ(late[8] | late[9] << 8, id);
  EXPECT_EQ(late[10], 1);  // response count
  EXPECT_EQ(late[12], 0x5a);
}

// A handler that asks for the length in request bytes 1..2 and then, by byte 3:
// 0 returns the response, 1 commits it twice itself before returning it (the
// dispatcher commits it a third time), 2 writes one byte past its end.
void* Sized(void* req, uint16_t len) {
  const uint8_t* q = static_cast<const uint8_t*>(req);
  if (len < 4) return nullptr;
  const uint32_t n = q[1] | q[2] << 8;
  uint8_t* r = static_cast<uint8_t*>(diagpkt_alloc(q[0], n));
  if (!r) return nullptr;
  for (uint32_t i = 1; i < n; ++i) r[i] = static_cast<uint8_t>(i * 7);
  if (q[3] == 1) {
    diagpkt_commit(r);
    diagpkt_commit(r);
  }
  if (q[3] == 2) r[n] = 0;
  return r;
}
const diagpkt_user_table_entry kSized[] = {{210, 210, Sized}};
diagpkt_master_table g_sized_tbl = {0, 0xff, 0xff, 1, 0xff, 0, -1, kSized};

// Responses of up to 2018 bytes (with the 28-byte header and the two guard bytes,
// the 2048 the response allocator hands out) go out whole; 2019 is refused and
// counted. A response committed more than once goes out once; one whose handler
// wrote past its end stops the firmware.
FW_TEST(DiagCommands, ResponseLimitDoubleCommitAndOverrun) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.component([] { diagpkt_tbl_register(&g_sized_tbl); });
  struct Case {
    uint32_t length;
    uint8_t how;
    bool answered;
  };
  const Case cases[] = {{2018, 0, true}, {2019, 0, false}, {1, 0, true}, {6, 1, true}, {2018, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const size_t before = host.decoder.responses.size();
    const uint32_t refused = diagpkt_stats()->too_large;
    host.request({210, static_cast<uint8_t>(c.length), static_cast<uint8_t>(c.length >> 8), c.how});
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    EXPECT_EQ(diagpkt_stats()->too_large - refused, c.answered ? 0u : 1u);
    ASSERT_EQ(host.decoder.responses.size() - before, c.answered ? 1u : 0u);
    if (!c.answered) continue;
    const std::vector<uint8_t>& r = host.decoder.responses.back();
    ASSERT_EQ(r.size(), c.length);
    EXPECT_EQ(r[0], 210);
    for (uint32_t i = 1; i < c.length; ++i) ASSERT_EQ(r[i], static_cast<uint8_t>(i * 7)) << i;
  }
  EXPECT_EQ(host.decoder.bad_frames, 0u);
  host.request({210, 8, 0, 2});
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Buffer overrun on packet at 0x%x");
}

// A local request with a callback: its response goes to the callback, not to the
// host; a handler that answers nothing still ends in one callback, with no bytes.
std::vector<std::pair<uint32_t, bool>> g_local;  // {length, response given}
FW_TEST(DiagCommands, LocalRequestsAnswerTheirCallback) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  const size_t before = host.decoder.responses.size();
  host.component([] {
    diagpkt_tbl_register(&g_sized_tbl);
    const diag_rsp_callback cb = [](const void* rsp, uint32_t len, void*) { g_local.push_back({len, rsp != nullptr}); };
    const uint8_t answered[] = {210, 8, 0, 0}, silent[] = {210, 8, 0};  // Sized answers nothing under 4 bytes
    EXPECT_EQ(diag_cmd_req(answered, sizeof answered, cb, nullptr), 1);
    EXPECT_EQ(diag_cmd_req(silent, sizeof silent, cb, nullptr), 1);
  });
  host.pump();
  EXPECT_EQ(g_local, (std::vector<std::pair<uint32_t, bool>>{{8, true}, {0, false}}));
  EXPECT_EQ(host.decoder.responses.size(), before);
}

FW_TEST(DiagCommands, TablesAreAnnouncedWithIndexesNotAddresses) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([] { diagpkt_tbl_register(&g_plain_tbl); });
  host.connect();
  // Feature mask, then one registration message per table.
  std::vector<uint8_t> all;
  for (const auto& p : host.ctrl_packets) all.insert(all.end(), p.begin(), p.end());
  ASSERT_GE(all.size(), 13u + 20u + 16u);
  EXPECT_EQ(all[0], 8);
  EXPECT_EQ(all[12], 0x43);
  // The image's own tables are announced too: find the test's by its first code.
  size_t at = 13;
  while (at + 36 <= all.size() && !(all[at] == 1 && all[at + 16] == 2 && all[at + 20] == 200)) ++at;
  ASSERT_LE(at + 36, all.size());
  const uint8_t* reg = all.data() + at;
  EXPECT_EQ(reg[0], 1);
  EXPECT_EQ(reg[16], 2);   // count
  EXPECT_EQ(reg[18], 6);   // port
  EXPECT_EQ(reg[20], 200);
  EXPECT_EQ(reg[24] | reg[25] << 8 | reg[26] << 16 | reg[27] << 24, 0);  // entry index 0
  EXPECT_EQ(reg[32] | reg[33] << 8 | reg[34] << 16 | reg[35] << 24, 1);  // entry index 1
}

// Requests of every length and random bytes never stop the firmware; too long
// requests are answered with a bad-length error instead of being dispatched cut.
FW_TEST(DiagCommands, MalformedAndRandomRequestsAreAnsweredOrIgnored) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  std::mt19937 rng(1234);
  for (uint32_t len = 1; len <= 8192; len += (len < 64 ? 1 : 509)) {
    std::vector<uint8_t> req(len);
    for (uint8_t& b : req) b = static_cast<uint8_t>(rng());
    size_t before = host.decoder.responses.size();
    host.request(req);
    ASSERT_FALSE(chip.core().halted()) << len;
    ASSERT_EQ(host.decoder.responses.size(), before + 1) << len;
    uint8_t code = host.decoder.responses.back()[0];
    if (len > 4096) {
      EXPECT_EQ(code, 21) << len;
    } else {
      // An error, or the answer of a built-in command the random bytes named.
      EXPECT_TRUE(code == 19 || code == 20 || code == 21 || code == req[0]) << len;
    }
  }
  // Malformed control messages: bad stream, bad lengths, truncated headers.
  const std::vector<std::vector<uint8_t>> bad = {
      sim::DiagHost::MsgMaskAll(3, 0, 100, 0x1f),
      sim::DiagHost::MsgMaskAll(1, 4501, 4526, 0x1f),
      {11, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
      {9, 0, 0, 0, 11, 0, 0, 0, 1, 3, 200, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
      {10, 0, 0, 0},
  };
  for (const auto& m : bad) {
    host.ctrl(m);
    ASSERT_FALSE(chip.core().halted());
  }
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> m(rng() % 64);
    for (uint8_t& b : m) b = static_cast<uint8_t>(rng() % 16);
    host.ctrl(m);
    std::vector<uint8_t> req(1 + rng() % 32);
    for (uint8_t& b : req) b = static_cast<uint8_t>(rng());
    host.request(req);
    ASSERT_FALSE(chip.core().halted()) << i;
  }
}

// Empty packets on the data port are taken and answer nothing; the request behind
// them is answered at once (an empty packet and an empty port both peek as 0).
FW_TEST(DiagCommands, RequestBehindEmptyPacketsIsAnswered) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  host.requests({{}, {}, {}, {0xfa, 0x5a}});
  ASSERT_EQ(host.decoder.responses.size(), 1u);
  EXPECT_EQ(host.decoder.responses[0], (std::vector<uint8_t>{19, 0xfa, 0x5a}));
  ASSERT_FALSE(chip.core().halted());
}

// A packet of no bytes is taken from the ring without a frame; one of a single byte
// still goes out as its own frame.
FW_TEST(DiagCommands, EmptyRingPacketSendsNothingAndAOneBytePacketIsFramed) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  const size_t before = host.decoder.frames.size();
  host.component([] {
    void* empty = diagbuf_alloc(0x5A, 0, 0, 0);
    ASSERT_NE(empty, nullptr);
    diagbuf_commit(empty);
    void* one = diagbuf_alloc(0x5B, 1, 0, 0);
    ASSERT_NE(one, nullptr);
    diagbuf_commit(one);
  });
  host.pump();
  ASSERT_EQ(host.decoder.frames.size(), before + 1);
  EXPECT_EQ(host.decoder.frames.back(), (std::vector<uint8_t>{0x5B}));
  EXPECT_EQ(host.decoder.bad_frames, 0u);
}

// A packet shortened to nothing leaves a hole the drain steps over to the next
// packet; a commit leaves the interrupts as the caller had them; the failure counts
// start at zero.
FW_TEST(DiagBuffer, HolesAreSkippedAndCommitsLeaveTheInterruptsFree) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  for (uint32_t cls = 0; cls < 4; ++cls) EXPECT_EQ(diagbuf_stats()->alloc_fail[cls], 0u) << cls;
  const size_t before = host.decoder.frames.size();
  static uint32_t locked_after = 1;
  host.component([] {
    for (uint32_t length : {8u, 9u, 1u}) {  // holes of 16, 20 and 8 bytes
      uint8_t* gone = static_cast<uint8_t*>(diagbuf_alloc(0x61, length, 0, 0));
      uint8_t* kept = static_cast<uint8_t*>(diagbuf_alloc(0x62, 3, 0, 0));
      ASSERT_NE(gone, nullptr);
      ASSERT_NE(kept, nullptr);
      kept[1] = static_cast<uint8_t>(length);
      kept[2] = 0x33;
      diagbuf_shorten(gone, 0);
      diagbuf_commit(kept);
    }
    // Cut from 12 bytes to 2: the 8 bytes freed behind it become a hole.
    uint8_t* cut = static_cast<uint8_t*>(diagbuf_alloc(0x63, 12, 0, 0));
    ASSERT_NE(cut, nullptr);
    cut[1] = 0x44;
    diagbuf_shorten(cut, 2);
    diagbuf_commit(cut);
    locked_after = oru_int_lock();
    if (!locked_after) oru_int_free();
    // The three outbound slots are taken at start-up (log packets and the two message
    // forms): a new code finds none, a taken code is replaced, no handler is refused.
    auto handler = [](diag_send_desc_type*, uint8_t) { return DIAG_SEND_OK; };
    EXPECT_EQ(diagbuf_register_outbound_pkt_handler(0x70, handler), 0);
    EXPECT_EQ(diagbuf_register_outbound_pkt_handler(0x70, nullptr), 0);
  });
  host.pump();
  EXPECT_EQ(locked_after, 0u);
  ASSERT_EQ(host.decoder.frames.size(), before + 4);
  EXPECT_EQ(host.decoder.frames[before], (std::vector<uint8_t>{0x62, 8, 0x33}));
  EXPECT_EQ(host.decoder.frames[before + 1], (std::vector<uint8_t>{0x62, 9, 0x33}));
  EXPECT_EQ(host.decoder.frames[before + 2], (std::vector<uint8_t>{0x62, 1, 0x33}));
  EXPECT_EQ(host.decoder.frames[before + 3], (std::vector<uint8_t>{0x63, 0x44}));
  EXPECT_EQ(host.decoder.bad_frames, 0u);
  EXPECT_TRUE(diagbuf_empty());
}

// Messages sent in rounds that the host reads between them run the ring round more than
// twice (a message takes 40 bytes of the 64 KB ring): every one arrives, in order.
FW_TEST(DiagBuffer, TheRingWrapsWithoutLosingAPacket) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  constexpr uint32_t kRounds = 40, kEach = 100;
  static uint32_t next = 0;
  for (uint32_t round = 0; round < kRounds; ++round) {
    host.component([] {
      for (uint32_t i = 0; i < kEach; ++i, ++next) msg_send_args_3(&kHello, next, 0, 0);
    });
    host.pump();
  }
  const std::vector<sim::DiagMessage> own = Own(host);
  ASSERT_EQ(own.size(), kRounds * kEach);
  for (uint32_t i = 0; i < own.size(); ++i) ASSERT_EQ(own[i].args[0], i);
  EXPECT_EQ(msg_state.dropped_total, 0u);
  EXPECT_EQ(host.decoder.bad_frames, 0u);
}

// The walk sees the committed packets from the tail on, in order, without taking them:
// it steps over a hole and stops at a packet still being written.
FW_TEST(DiagBuffer, TheWalkSeesCommittedPacketsInOrder) {
  diag_test::boot(chip, 200);  // the component outranks the diag task: nothing drains meanwhile
  Host host(chip);
  host.connect();
  host.enable_messages();
  static std::vector<std::vector<uint8_t>> walked[2];
  static int counted[2];
  host.component([] {
    auto walk = [](int k) {
      counted[k] = diagbuf_walk([](const uint8_t* pkt, uint32_t n, void* arg) {
        static_cast<std::vector<std::vector<uint8_t>>*>(arg)->emplace_back(pkt, pkt + n);
      }, &walked[k]);
    };
    uint8_t* a = static_cast<uint8_t*>(diagbuf_alloc(0x61, 3, 0, 0));
    uint8_t* hole = static_cast<uint8_t*>(diagbuf_alloc(0x62, 5, 0, 0));
    uint8_t* b = static_cast<uint8_t*>(diagbuf_alloc(0x63, 1, 0, 0));
    uint8_t* open = static_cast<uint8_t*>(diagbuf_alloc(0x64, 2, 0, 0));
    uint8_t* c = static_cast<uint8_t*>(diagbuf_alloc(0x65, 1, 0, 0));
    ASSERT_TRUE(a && hole && b && open && c);
    a[1] = 1, a[2] = 2;
    diagbuf_commit(a);
    diagbuf_shorten(hole, 0);
    diagbuf_commit(b);
    diagbuf_commit(c);
    walk(0);  // a, b; the open packet ends the walk before c
    diagbuf_commit(open);
    walk(1);
  });
  host.pump();
  using P = std::vector<uint8_t>;
  EXPECT_EQ(walked[0], (std::vector<P>{{0x61, 1, 2}, {0x63}}));
  EXPECT_EQ(counted[0], 2);
  ASSERT_EQ(walked[1].size(), 4u);
  EXPECT_EQ(counted[1], 4);
  EXPECT_EQ(walked[1][2][0], 0x64);
  EXPECT_EQ(walked[1][3], (P{0x65}));
}

// Both guard bytes behind a packet are checked at its commit: overwriting either one
// is fatal.
FW_TEST(DiagBuffer, OverwrittenSecondGuardByteIsFatal) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.component([] {
    uint8_t* p = static_cast<uint8_t*>(diagbuf_alloc(0x61, 6, 0, 0));
    ASSERT_NE(p, nullptr);
    p[6 + 2] = 0;  // past the stream byte and the first guard byte
    diagbuf_commit(p);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "error fatal in diagbuf_check_overrun_pattern");
  EXPECT_EQ(std::vector<uint32_t>(chip.halt().args, chip.halt().args + 3), (std::vector<uint32_t>{0, 0, 0}));
}

// --- Logs and events -------------------------------------------------------------------

FW_TEST(DiagLogs, ArriveOnlyWithTheirMaskBit) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0);
  auto send = [] {
    uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(0x1005, 20));
    if (!rec) return;
    for (int i = 0; i < 8; ++i) rec[12 + i] = static_cast<uint8_t>(i + 1);
    diaglog_commit(rec);
  };
  host.component(send);
  EXPECT_TRUE(host.decoder.logs.empty());
  std::vector<uint8_t> mask(258, 0);
  mask[0] = 1 << 5;  // item 5 of equipment 1
  host.ctrl(sim::DiagHost::LogMask(1, 3, 1, mask));
  host.component([] {
    EXPECT_EQ(diaglog_alloc(0x1005, 12), nullptr);  // a record needs 13 bytes
    EXPECT_EQ(diaglog_alloc(0x1006, 20), nullptr);
    EXPECT_EQ(diaglog_alloc(0xA38B, 20), nullptr);  // beyond equipment 10's largest item
  });
  host.component(send);
  ASSERT_EQ(host.decoder.logs.size(), 1u);
  EXPECT_EQ(host.decoder.logs[0].code, 0x1005);
  EXPECT_EQ(host.decoder.logs[0].payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A log packet too short to hold a record header is dropped whole, and the ring goes on
// with the next packet.
FW_TEST(DiagLogs, PacketShorterThanARecordIsDroppedWhole) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0);
  std::vector<uint8_t> mask(258, 0);
  mask[0] = 1 << 5;  // item 5 of equipment 1
  host.ctrl(sim::DiagHost::LogMask(1, 3, 1, mask));
  host.component([] {
    for (uint32_t length : {1u, 2u, 4u + LOG_RECORD_HEADER - 1}) {
      void* p = diagbuf_alloc(DIAG_LOG_F, length, 0, DIAGBUF_CLASS_LOG);
      ASSERT_NE(p, nullptr) << length;
      diagbuf_commit(p);
    }
    uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(0x1005, 14));
    ASSERT_NE(rec, nullptr);
    rec[12] = 0x5a;
    rec[13] = 0xa5;
    diaglog_commit(rec);
  });
  ASSERT_EQ(host.decoder.logs.size(), 1u);
  EXPECT_EQ(host.decoder.logs[0].code, 0x1005);
  EXPECT_EQ(host.decoder.logs[0].payload, (std::vector<uint8_t>{0x5a, 0xa5}));
  ASSERT_FALSE(chip.core().halted());
}

struct LogHeard {
  uint16_t code;
  uint32_t length;
  void* data;
};
std::vector<LogHeard>& LogsHeard() {
  static std::vector<LogHeard> heard;
  return heard;
}
void HearLog(uint16_t code, const void*, uint32_t length, void* data) { LogsHeard().push_back({code, length, data}); }
int g_listener_data, g_other_data;
uint32_t OnDemand(uint16_t code) { return code + 1u; }

// A local listener wants a code on its own (the host sees it only with a stream bit);
// caller-built records are submitted whole; a shortened record goes out cut, a freed one
// not at all; the whole-mask codes set stream 1, both streams or the given stream; the
// on-demand table runs the producer registered for a code.
FW_TEST(DiagLogs, ListenersSubmittedShortenedAndWholeMaskForms) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0);
  host.component([] {
    EXPECT_EQ(diaglog_listener_add(0x1007, HearLog, &g_listener_data), 1);
    EXPECT_EQ(diaglog_listener_add(0xE000, HearLog, nullptr), 0);  // equipment 14
    EXPECT_EQ(diaglog_listener_add(0x1809, HearLog, nullptr), 0);  // past 0x808
    EXPECT_EQ(diaglog_listener_add(0x1007, nullptr, nullptr), 0);
    EXPECT_NE(diag_flags & DIAG_FLAG_LOG_LISTENERS, 0u);
    EXPECT_EQ(diaglog_status(0x1007), 1);
    EXPECT_EQ(diaglog_status(0x1008), 0);
    void* rec = diaglog_alloc(0x1007, 16);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(diaglog_get_length(rec), 16u);
    EXPECT_EQ(diaglog_get_code(rec), 0x1007u);
    EXPECT_EQ(diaglog_get_length(nullptr), 0u);
    EXPECT_EQ(diaglog_get_code(nullptr), 0u);
    diaglog_commit(rec);
  });
  ASSERT_EQ(LogsHeard().size(), 1u);
  EXPECT_EQ(LogsHeard()[0].code, 0x1007u);
  EXPECT_EQ(LogsHeard()[0].length, 16u);
  EXPECT_EQ(LogsHeard()[0].data, &g_listener_data);
  EXPECT_TRUE(host.decoder.logs.empty());  // no stream wants it
  host.component([] {
    EXPECT_EQ(diaglog_listener_remove(0x1007, HearLog, &g_other_data), 0);  // not that entry
    EXPECT_EQ(diaglog_listener_remove(0x1007, HearLog, &g_listener_data), 1);
    EXPECT_EQ(diag_flags & DIAG_FLAG_LOG_LISTENERS, 0u);
    EXPECT_EQ(diaglog_status(0x1007), 0);
    EXPECT_EQ(diaglog_alloc(0x1007, 16), nullptr);

    EXPECT_EQ(diaglog_set_mask(0x1005, true, 3), 0);  // streams are 1 and 2
    EXPECT_EQ(diaglog_set_mask(0xE000, true, 1), 0);
    EXPECT_EQ(diaglog_submit(nullptr), 0);
    uint8_t built[20] = {20, 0, 0x05, 0x10};
    for (int i = 12; i < 20; ++i) built[i] = static_cast<uint8_t>(0x40 + i);
    EXPECT_EQ(diaglog_submit(built), 0);  // not wanted yet
    EXPECT_EQ(diaglog_set_mask(0x1005, true, 1), 1);
    EXPECT_EQ(diaglog_status(0x1005), 1);
    uint8_t header_only[12] = {12, 0, 0x05, 0x10};
    EXPECT_EQ(diaglog_submit(header_only), 0);
    EXPECT_EQ(diaglog_submit(built), 1);
    uint8_t* cut = static_cast<uint8_t*>(diaglog_alloc(0x1005, 30));
    ASSERT_NE(cut, nullptr);
    for (int i = 12; i < 30; ++i) cut[i] = static_cast<uint8_t>(i);
    diaglog_shorten(cut, 40);  // longer: nothing changes
    diaglog_shorten(cut, 15);
    EXPECT_EQ(diaglog_get_length(cut), 15u);
    EXPECT_EQ(cut[-2] | cut[-1] << 8, 15);  // the packet's own length field (offset 2) too
    diaglog_commit(cut);
    diaglog_free(diaglog_alloc(0x1005, 20));  // from a task below the diag task
  });
  ASSERT_EQ(host.decoder.logs.size(), 2u);
  EXPECT_EQ(host.decoder.logs[0].payload, (std::vector<uint8_t>{0x4c, 0x4d, 0x4e, 0x4f, 0x50, 0x51, 0x52, 0x53}));
  EXPECT_EQ(host.decoder.logs[1].payload, (std::vector<uint8_t>{12, 13, 14}));
  host.component([] {
    EXPECT_EQ(diaglog_set_mask(0x1005, false, 1), 1);
    EXPECT_EQ(diaglog_status(0x1005), 0);
    EXPECT_EQ(diaglog_set_mask(0xffffffffu, true, 0), 1);  // every code on stream 1
    EXPECT_EQ(diaglog_status(0xA38A), 1);
    EXPECT_EQ(diaglog_stream_mask(1)[0], 0xff);
    EXPECT_EQ(diaglog_stream_mask(2)[0], 0);
    EXPECT_EQ(diaglog_set_mask(0xfffffffeu, false, 0), 1);  // both streams off
    EXPECT_EQ(diaglog_status(0xA38A), 0);
    EXPECT_EQ(diaglog_set_mask(0xfffffffdu, true, 2), 1);  // stream 2 only
    EXPECT_EQ(diaglog_stream_mask(1)[5], 0);
    EXPECT_EQ(diaglog_stream_mask(2)[5], 0xff);
    EXPECT_EQ(diaglog_status(0x1005), 1);
    EXPECT_EQ(diaglog_set_mask(0xfffffffdu, true, 1), 1);  // stream 1 only
    EXPECT_EQ(diaglog_stream_mask(1)[5], 0xff);
    EXPECT_EQ(diaglog_set_mask(0xfffffffdu, false, 2), 1);  // stream 2 only: stream 1 stays
    EXPECT_EQ(diaglog_stream_mask(1)[5], 0xff);
    EXPECT_EQ(diaglog_stream_mask(2)[5], 0);
    EXPECT_EQ(diaglog_set_mask(0xfffffffeu, false, 0), 1);

    uint32_t status = 0;
    EXPECT_EQ(diaglog_on_demand_run(0x1005, &status), 0);
    EXPECT_EQ(diaglog_on_demand_register(0x1005, OnDemand), 1);
    EXPECT_EQ(diaglog_on_demand_register(0x1006, nullptr), 0);
    EXPECT_EQ(diaglog_on_demand_run(0x1005, &status), 1);
    EXPECT_EQ(status, 0x1006u);
    EXPECT_EQ(diaglog_on_demand_unregister(0x1005), 1);
    EXPECT_EQ(diaglog_on_demand_unregister(0x1005), 0);
    EXPECT_EQ(diaglog_on_demand_run(0x1005, &status), 0);
  });
}

int g_idle_runs[11];
void Idle(void* data) { ++*static_cast<int*>(data); }

// Ten idle callbacks are taken, the eleventh refused; each runs with its data on the
// diag task; only the pair registered is removed.
// The diag task is watched with a 60 s time-out: with nothing to do it still reports
// on its report timer, so three minutes of quiet do not stop the firmware.
FW_TEST(DiagTask, KeepsReportingToTheWatchdogWhileIdle) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  chip.run_for(sim::Clock::kTicksPerSecond * 180);
  EXPECT_FALSE(chip.core().halted()) << chip.halt().message;
}

FW_TEST(DiagTask, IdleCallbacksTenSlotsRunAndRemoval) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  int results[14] = {};
  host.component([&] {
    results[0] = diag_idle_processing_register(nullptr, nullptr);
    for (int i = 0; i < 10; ++i) results[1 + i] = diag_idle_processing_register(Idle, &g_idle_runs[i]);
    results[11] = diag_idle_processing_register(Idle, &g_idle_runs[10]);
  });
  host.enable_messages(0);  // traffic: the diag task passes its loop and runs them
  host.component([&] {
    results[12] = diag_idle_processing_unregister(Idle, &g_idle_runs[10]);  // never taken
    results[13] = diag_idle_processing_unregister(Idle, &g_idle_runs[3]);
  });
  EXPECT_EQ(std::vector<int>(results, results + 14),
            (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}));
  for (int i = 0; i < 10; ++i) EXPECT_GT(g_idle_runs[i], 0) << i;
  EXPECT_EQ(g_idle_runs[10], 0);
  const int before = g_idle_runs[3], others = g_idle_runs[0];
  host.enable_messages(0);
  EXPECT_GT(g_idle_runs[0], others);  // the callbacks ran again
  EXPECT_EQ(g_idle_runs[3], before);  // but not the removed one
  host.component([&] { results[0] = diag_idle_processing_register(Idle, &g_idle_runs[10]); });
  EXPECT_EQ(results[0], 1);  // the freed slot is taken again
}

// The host connected, its messages masked off, every event of stream 1 on.
void listen_to_every_event(Host& host) {
  host.connect();
  host.enable_messages(0);
  host.ctrl(sim::DiagHost::EventMask(1, 3, 1, std::vector<uint8_t>(EVENT_MASK_SIZE, 0xff)));
}

// The event heap runs out: lost events are counted, and the next event that finds room
// is preceded by one drop event (id 0) whose payload is the count; later events come alone.
FW_TEST(DiagEvents, LostEventsAreReportedOnceByADropEvent) {
  diag_test::boot(chip);
  Host host(chip);
  listen_to_every_event(host);
  static uint32_t lost = 0;
  host.component([] {
    event_report_request(1);  // what start-up queued goes first
    event_set_report_params(1u << 30, 50, 512);  // no report until asked
    static const uint8_t big[200] = {};
    for (int i = 0; i < 100000 && event_stats(1)->lost_since < 7; ++i) event_send_payload(100, 200, big);
    lost = event_stats(1)->lost_since;
  });
  ASSERT_EQ(lost, 7u);
  for (int i = 0; i < 200 && event_stats(1)->queued_bytes; ++i) host.component([] { event_report_request(1); });
  ASSERT_EQ(event_stats(1)->queued_bytes, 0u);
  const size_t seen = host.decoder.events.size();
  const uint32_t allocated = event_stats(1)->allocated;
  host.component([] {
    event_send(101);
    event_send(102);
    event_report_request(1);
  });
  EXPECT_EQ(event_stats(1)->allocated, allocated + 3);  // the drop record and two events
  ASSERT_EQ(host.decoder.events.size(), seen + 3);
  EXPECT_EQ(host.decoder.events[seen].id, 0u);
  EXPECT_EQ(host.decoder.events[seen].payload, (std::vector<uint8_t>{7, 0, 0, 0}));
  EXPECT_EQ(host.decoder.events[seen + 1].id, 101u);
  EXPECT_EQ(host.decoder.events[seen + 2].id, 102u);
  EXPECT_EQ(event_stats(1)->lost_since, 0u);
  EXPECT_EQ(event_stats(1)->lost_total, 7u);
}

FW_TEST(DiagEvents, ReportedWithCompressedTimeStampsOnlyWhenEnabled) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0);
  host.component([] { event_send(100); });
  std::vector<uint8_t> mask(EVENT_MASK_SIZE, 0);
  mask[100 >> 3] = 1 << (100 & 7);
  mask[2511 >> 3] = static_cast<uint8_t>(1 << (2511 & 7));
  host.ctrl(sim::DiagHost::EventMask(1, 3, 1, mask));
  uint64_t t0 = 0;
  host.component([&t0] {
    t0 = diag_time_get();
    event_send(100);
    const uint8_t two[2] = {1, 2};
    event_send_payload(100, 2, two);
    const uint8_t three[3] = {7, 8, 9};
    event_send_payload(2511, 3, three);
    event_send(2512);  // never
    event_report_request(1);  // the report timer expired
  });
  // The diag task's own start event (414) was queued before its masks went off.
  ASSERT_EQ(host.decoder.events.size(), 4u);
  const auto& ev = host.decoder.events;
  EXPECT_EQ(ev[0].id, 414);
  EXPECT_EQ(ev[1].id, 100);
  EXPECT_EQ(ev[2].payload, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(ev[3].id, 2511);
  EXPECT_EQ(ev[3].payload, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(ev[1].ts, t0);
  EXPECT_EQ(ev[2].ts & ~uint64_t{0xff}, t0 & ~uint64_t{0xff});
  // Stamps in the window of the last full one take 4 bytes: 414's is full, the
  // rest repeat when they share its window.
  bool same_window = (ev[0].ts >> 16) == (t0 >> 16);
  const std::vector<uint8_t>& f = host.decoder.frames.back();
  EXPECT_EQ(f[0], 96);
  EXPECT_EQ(f[1] | f[2] << 8, 10 + (same_window ? 4 : 10) + 6 + 8);
}

// --- Transport ---------------------------------------------------------------------

// Each pool that runs dry counts its own failure: response items, transmit items,
// control messages. A host request read while the receive/response pool is empty
// is dropped whole (its copy is incomplete) and answered once items are back.
FW_TEST(DiagTransport, EmptyPoolsCountApartAndARequestWithoutReceiveItemsIsDropped) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();
  uint32_t fails[3][3] = {}, start[3] = {};
  std::vector<dsm_item_type*> held;
  host.component([&] {
    for (int k = 0; k < 3; ++k) start[k] = diagcomm_stats()->tx_item_fail[k];
    for (int pool = 0; pool < 3; ++pool) {
      std::vector<dsm_item_type*> items;
      for (;;) {
        dsm_item_type* i = pool == 2 ? diagcomm_new_ctrl_item() : diagcomm_new_tx_item(DIAGCOMM_PORT_DATA, pool == 0);
        if (!i) break;
        items.push_back(i);
      }
      for (int k = 0; k < 3; ++k) fails[pool][k] = diagcomm_stats()->tx_item_fail[k] - start[k];
      for (int k = 0; k < 3; ++k) start[k] = diagcomm_stats()->tx_item_fail[k];
      if (pool == 0) {
        held = items;  // the receive/response pool stays empty
      } else {
        for (dsm_item_type* i : items) dsm_free_packet(&i);
      }
    }
  });
  for (int pool = 0; pool < 3; ++pool)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fails[pool][k], pool == k ? 1u : 0u) << pool << " " << k;
  const uint32_t dropped = diagcomm_stats()->rx_dropped, rsp_fail = diagcomm_stats()->tx_item_fail[0];
  const size_t answered = host.decoder.responses.size();
  host.request({0xfa, 0x5a});
  EXPECT_EQ(diagcomm_stats()->rx_dropped - dropped, 1u);
  EXPECT_EQ(diagcomm_stats()->tx_item_fail[0], rsp_fail);  // never dispatched
  EXPECT_EQ(host.decoder.responses.size(), answered);
  host.component([&] {
    for (dsm_item_type* i : held) dsm_free_packet(&i);
  });
  host.request({0xfa, 0x5a});
  ASSERT_EQ(host.decoder.responses.size(), answered + 1);
  EXPECT_EQ(host.decoder.responses.back(), (std::vector<uint8_t>{19, 0xfa, 0x5a}));
}

// A queued chain may fill the port's 12352-byte write buffer; one byte more is
// fatal, with the assertion of the data port.
uint8_t g_chain_bytes[12353];
dsm_item_type* Chain(uint32_t length) {
  dsm_item_type* probe = diagcomm_new_tx_item(DIAGCOMM_PORT_DATA, false);
  if (!probe) return nullptr;
  dsm_mempool_id_type pool = probe->pool_id;
  dsm_free_packet(&probe);
  dsm_item_type* chain = nullptr;
  if (dsm_pushdown_tail(&chain, g_chain_bytes, length, pool) != length) dsm_free_packet(&chain);
  return chain;
}
FW_TEST(DiagTransport, ChainOverTheWriteBufferIsFatal) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  bool made = false;
  host.component([&] {
    dsm_item_type* c = Chain(12352);
    made = c != nullptr;
    diagcomm_queue_tx(DIAGCOMM_PORT_CTRL, c);
  });
  ASSERT_TRUE(made);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  host.component([&] { diagcomm_queue_tx(DIAGCOMM_PORT_DATA, Chain(12353)); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Assertion total_pkt_length <= sizeof(diag_tx_pkt_conn_data) failed");
  EXPECT_EQ(chip.halt().file, "diagcomm_io_smdl");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);  // the assertion carries no values
}

}  // namespace

// The subsystem fields are read from subsystem packets only (75 and 128).
TEST(DiagPacket, SubsystemFieldsOfOtherPacketsAreInvalid) {
  const struct {
    std::vector<uint8_t> pkt;
    uint8_t ssid;
    uint16_t code;
  } cases[] = {
      {{75, 18, 0x10, 0x14}, 18, 0x1410},
      {{128, 60, 0x10, 0x00}, 60, 0x0010},
      {{29, 18, 0x10, 0x14}, 0xff, 0xffff},  // a plain command
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagpkt_get_subsys_id(c.pkt.data()), c.ssid) << int(c.pkt[0]);
    EXPECT_EQ(diagpkt_get_subsys_cmd_code(c.pkt.data()), c.code) << int(c.pkt[0]);
  }
  EXPECT_EQ(diagpkt_get_subsys_id(nullptr), 0xff);
  EXPECT_EQ(diagpkt_get_subsys_cmd_code(nullptr), 0xffff);

  // The command code is byte 0 of any packet; the version-2 fields sit at 4 (status),
  // 8 (delayed-response id) and 10 (response count), little-endian.
  std::vector<uint8_t> v2 = {128, 60, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(diagpkt_get_cmd_code(v2.data()), 128);
  EXPECT_EQ(diagpkt_get_cmd_code(nullptr), 0);
  diagpkt_set_cmd_code(v2.data(), 75);
  EXPECT_EQ(v2[0], 75);
  EXPECT_EQ(v2[1], 60);
  v2[0] = 128;
  EXPECT_EQ(diagpkt_subsys_get_status(v2.data()), 0x04030201u);
  EXPECT_EQ(diagpkt_subsys_get_delayed_rsp_id(v2.data()), 0x0605);
  diagpkt_subsys_set_status(v2.data(), 0xA1B2C3D4);
  diagpkt_subsys_set_rsp_cnt(v2.data(), 0x0102);
  EXPECT_EQ(v2, (std::vector<uint8_t>{128, 60, 0x10, 0x00, 0xD4, 0xC3, 0xB2, 0xA1, 5, 6, 2, 1}));
  diagpkt_subsys_reset_delayed_rsp_id(v2.data());
  EXPECT_EQ(v2, (std::vector<uint8_t>{128, 60, 0x10, 0x00, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 2, 1}));
}

namespace {

struct Heard {
  uint32_t id;
  std::vector<uint8_t> payload;
  void* data;
};
std::vector<Heard> g_heard;
void heard(uint32_t id, uint64_t, const void* payload, uint8_t length, void* data) {
  const auto* p = static_cast<const uint8_t*>(payload);
  g_heard.push_back({id, std::vector<uint8_t>(p, p + length), data});
}

size_t EventsIn(const std::vector<uint8_t>& frame) {
  // {96, u16 length, then per event a u16 word, a 2- or 8-byte stamp, the payload}.
  size_t n = 0;
  for (size_t at = 3; at + 2 <= frame.size(); ++n) {
    uint16_t word = static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
    at += 2 + ((word & 0x8000) ? 2 : 8);
    uint32_t len = word >> 13 & 3;
    if (len == 3) len = frame[at++];
    at += len;
  }
  return n;
}

std::vector<size_t> ReportSizes(const Host& host, size_t from) {
  std::vector<size_t> out;
  for (size_t i = from; i < host.decoder.frames.size(); ++i)
    if (!host.decoder.frames[i].empty() && host.decoder.frames[i][0] == 96) out.push_back(EventsIn(host.decoder.frames[i]));
  return out;
}

}  // namespace

// A report holds at most the count limit of events, the rest follow in the next
// one. Listeners hear the events of their id as they are taken, until removed.
FW_TEST(DiagEvents, CountLimitAndListeners) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages(0);
  std::vector<uint8_t> mask(EVENT_MASK_SIZE, 0);
  for (uint32_t id = 100; id <= 105; ++id) mask[id >> 3] = static_cast<uint8_t>(mask[id >> 3] | 1 << (id & 7));
  mask[EVENT_LAST_ID >> 3] = static_cast<uint8_t>(1 << (EVENT_LAST_ID & 7));
  host.ctrl(sim::DiagHost::EventMask(1, 3, 1, mask));
  static int listener_rc[6];
  static int tag;
  host.component([] {
    event_report_request(1);  // what start-up queued goes first
    event_set_report_period(0);
    event_set_report_params(1000, 2, 512);
    listener_rc[0] = event_listener_add(101, heard, &tag);
    listener_rc[1] = event_listener_add(EVENT_LAST_ID + 1, heard, &tag);
    listener_rc[2] = event_listener_add(101, nullptr, &tag);
    listener_rc[5] = event_listener_add(EVENT_LAST_ID, heard, &tag);  // the last id may be heard
  });
  EXPECT_EQ(listener_rc[5], 1);
  EXPECT_EQ(listener_rc[0], 1);
  EXPECT_EQ(listener_rc[1], 0);
  EXPECT_EQ(listener_rc[2], 0);
  size_t from = host.decoder.frames.size();
  const size_t seen = host.decoder.events.size();
  host.component([] {
    for (uint32_t id = 100; id < 105; ++id) event_send(id);
    const uint8_t p[3] = {4, 5, 6};
    event_send_payload(101, 3, p);
  });
  host.component([] { event_report_request(1); });
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{2, 2, 2}));
  ASSERT_EQ(host.decoder.events.size(), seen + 6);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(host.decoder.events[seen + i].id, 100 + i);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].id, 101u);
  EXPECT_TRUE(g_heard[0].payload.empty());
  EXPECT_EQ(g_heard[1].payload, (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(g_heard[0].data, &tag);

  // A limit of one: one event a report.
  from = host.decoder.frames.size();
  static const event_stream_stats* stats[3];
  static uint32_t allocated[2];
  host.component([] {
    stats[0] = event_stats(1);
    stats[1] = event_stats(2);
    stats[2] = event_stats(3);
    allocated[0] = stats[0]->allocated;
    event_set_report_params(1000, 1, 512);
    event_send(102);
    event_send(103);
    allocated[1] = stats[0]->allocated;
    event_report_request(1);
  });
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{1, 1}));
  ASSERT_NE(stats[0], nullptr);
  ASSERT_NE(stats[1], nullptr);
  EXPECT_NE(stats[0], stats[1]);
  EXPECT_EQ(stats[2], nullptr);
  EXPECT_EQ(allocated[1], allocated[0] + 2);
  EXPECT_EQ(stats[0]->queued_bytes, 0u);
  // A size limit of 10 bytes: only the first event of a report (fully stamped, 10
  // bytes on the wire) fits.
  from = host.decoder.frames.size();
  host.component([] {
    event_set_report_params(1000, 50, 10);
    for (uint32_t id : {100u, 102u, 103u, 104u}) event_send(id);
    event_report_request(1);
  });
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{1, 1, 1, 1}));
  static int other_tag;
  host.component([] {
    listener_rc[0] = event_listener_remove(101, heard, &other_tag);  // the same callback, other data
    listener_rc[1] = event_listener_remove(EVENT_LAST_ID, heard, &other_tag);
    listener_rc[3] = event_listener_remove(101, heard, &tag);
    listener_rc[4] = event_listener_remove(101, heard, &tag);
    event_send(101);
    event_report_request(1);
  });
  EXPECT_EQ(listener_rc[0], 0);
  EXPECT_EQ(listener_rc[1], 0);
  EXPECT_EQ(listener_rc[3], 1);
  EXPECT_EQ(listener_rc[4], 0);
  EXPECT_EQ(g_heard.size(), 2u);
  // The listener left still hears its id.
  host.component([] {
    event_send(EVENT_LAST_ID);
    event_report_request(1);
  });
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[2].id, static_cast<uint32_t>(EVENT_LAST_ID));
  // Without listeners the reports to the host go on.
  from = host.decoder.frames.size();
  host.component([] {
    listener_rc[5] = event_listener_remove(EVENT_LAST_ID, heard, &tag);
    event_send(100);
    event_report_request(1);
  });
  EXPECT_EQ(listener_rc[5], 1);
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{1}));
}

// A connected host with messages on and only event 100 in stream 1's mask.
void listen_to_event_100(Host& host) {
  host.connect();
  host.enable_messages(0);
  std::vector<uint8_t> mask(EVENT_MASK_SIZE, 0);
  mask[100 >> 3] = static_cast<uint8_t>(1 << (100 & 7));
  host.ctrl(sim::DiagHost::EventMask(1, 3, 1, mask));
}

// Listeners are added until the diag heap has no room for another: each add that
// answered 1 is heard, each refused one is not; a removed one gives its room back.
FW_TEST(DiagEvents, EveryListenerTheAddTookIsHeardUntilTheHeapIsFull) {
  diag_test::boot(chip);
  Host host(chip);
  listen_to_every_event(host);
  static uint32_t taken = 0, calls = 0, cycles = 0;
  host.component([] {
    auto count = [](uint32_t, uint64_t, const void*, uint8_t, void*) { ++calls; };
    // A removed listener gives its record back: adding and removing one 100 times
    // never runs out.
    for (int i = 0; i < 100; ++i) {
      cycles += event_listener_add(101, count, nullptr) == 1;
      event_listener_remove(101, count, nullptr);
    }
    for (uintptr_t i = 1; i <= 20000; ++i) {
      if (event_listener_add(101, count, reinterpret_cast<void*>(i)) != 1) break;
      ++taken;
    }
    event_send(101);
  });
  host.component([] { event_report_request(1); });
  host.pump();
  EXPECT_EQ(cycles, 100u);
  ASSERT_GT(taken, 0u);
  ASSERT_LT(taken, 20000u);  // the heap ran out before the loop's end
  EXPECT_EQ(calls, taken);
}

// The report policy: queued bytes (5 and the payload a record) reaching the threshold
// ask for a report at once, also from code running with interrupts locked (through a
// 1 ms timer); below it the first queued record starts the report period, which later
// records do not restart.
FW_TEST(DiagEvents, ThresholdAsksAtOnceAndThePeriodRunsFromTheFirstRecord) {
  diag_test::boot(chip);
  Host host(chip);
  listen_to_event_100(host);
  host.component([] {
    event_report_request(1);  // what start-up queued goes first
    event_set_report_period(0);
    event_set_report_params(40, 50, 512);
  });
  size_t from = host.decoder.frames.size();
  host.component([] {
    for (int i = 0; i < 7; ++i) event_send(100);  // 35 bytes
  });
  EXPECT_TRUE(ReportSizes(host, from).empty());
  host.component([] { event_send(100); });  // 40 bytes
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{8}));
  from = host.decoder.frames.size();
  host.component([] {
    const uint32_t l = oru_int_lock();
    for (int i = 0; i < 8; ++i) event_send(100);
    if (!l) oru_int_free();
  });
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{8}));
  // A payload of no bytes, or none given, is an event without a payload.
  const size_t seen = host.decoder.events.size();
  host.component([] {
    static const uint8_t p[3] = {1, 2, 3};
    event_send_payload(100, 0, p);
    event_send_payload(100, 3, nullptr);
    event_report_request(1);
  });
  ASSERT_EQ(host.decoder.events.size(), seen + 2);
  for (size_t i = seen; i < seen + 2; ++i) {
    EXPECT_EQ(host.decoder.events[i].id, 100u);
    EXPECT_TRUE(host.decoder.events[i].payload.empty());
  }

  // The period: 1000 ms from the first record, a second one 500 ms later changes nothing.
  host.component([] {
    event_set_report_params(1000, 50, 512);
    event_set_report_period(1000);
  });
  from = host.decoder.frames.size();
  auto raise_at_once = [&] {
    diag_test::component_work() = [] { event_send(100); };
    chip.interrupts().pulse(diag_test::kComponentLine);
  };
  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
  raise_at_once();
  chip.run_for(500 * ms);
  raise_at_once();
  chip.run_for(400 * ms);
  host.collect();
  EXPECT_TRUE(ReportSizes(host, from).empty());
  chip.run_for(200 * ms);
  host.pump();
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{2}));
  // The timer has stopped: the next record starts it again.
  from = host.decoder.frames.size();
  raise_at_once();
  chip.run_for(900 * ms);
  host.collect();
  EXPECT_TRUE(ReportSizes(host, from).empty());
  chip.run_for(200 * ms);
  host.pump();
  EXPECT_EQ(ReportSizes(host, from), (std::vector<size_t>{1}));
}

// The size limit counts each event's bytes on the wire: its 2-byte word, a full 8-byte
// stamp for the first of a report and 2 bytes for one in the same stamp window, a length
// byte for payloads above 2 bytes, the payload. A report holding exactly the limit is full.
FW_TEST(DiagEvents, SizeLimitCountsEachEventsBytesOnTheWire) {
  diag_test::boot(chip);
  Host host(chip);
  listen_to_event_100(host);
  host.component([] { event_report_request(1); });  // what start-up queued goes first
  struct Case {
    uint8_t length;
    uint32_t limit, events;
    std::vector<size_t> reports;
  };
  static const Case kCases[] = {
      {0, 22, 6, {4, 2}},  // 10 + 4 + 4 + 4
      {2, 24, 4, {3, 1}},  // 12 + 6 + 6
      {3, 29, 3, {2, 1}},  // 14 + 8, a third would make 30
      {3, 30, 3, {3}},     // 14 + 8 + 8: exactly the limit
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "payload " << int{c.length} << " limit " << c.limit);
    static const Case* now;
    now = &c;
    const size_t from = host.decoder.frames.size(), seen = host.decoder.events.size();
    host.component([] {
      static const uint8_t payload[3] = {1, 2, 3};
      event_set_report_params(1000, 50, now->limit);
      for (uint32_t i = 0; i < now->events; ++i) event_send_payload(100, now->length, payload);
      event_report_request(1);
    });
    ASSERT_EQ(host.decoder.events.size(), seen + c.events);
    for (size_t i = seen; i < seen + c.events; ++i)  // one stamp window (no time passes in between)
      ASSERT_EQ(host.decoder.events[i].ts >> 16, host.decoder.events[seen].ts >> 16);
    EXPECT_EQ(ReportSizes(host, from), c.reports);
  }
}

// Mask bits from the host: whole bytes copied, the bits of a last partial byte
// merged into what was there, never more bits than the bytes given; other streams
// and a missing mask change nothing.
FW_TEST(DiagEvents, MaskBitsMergeAPartialByteAndStopAtTheBytesGiven) {
  diag_test::boot(chip);
  Host host(chip);
  static std::vector<uint8_t> got[4], all[4];
  host.component([] {
    event_set_all_masks(false, 0);  // both streams off, every id
    all[0].assign(event_stream_mask(1), event_stream_mask(1) + EVENT_MASK_SIZE);
    all[1].assign(event_stream_mask(2), event_stream_mask(2) + EVENT_MASK_SIZE);
    event_set_all_masks(true, 2);  // only the second stream on
    all[2].assign(event_stream_mask(2), event_stream_mask(2) + EVENT_MASK_SIZE);
    all[2].insert(all[2].end(), event_stream_mask(1), event_stream_mask(1) + EVENT_MASK_SIZE);
    // At most the 2512 bits of the ids 0..2511: 2511 bits leave id 2511 as it was.
    static const std::vector<uint8_t> none(500, 0);
    event_set_all_masks(true, 1);
    event_set_mask_bits(1, 2511, 314, none.data());
    all[3].assign(event_stream_mask(1) + 312, event_stream_mask(1) + 314);
    event_set_all_masks(true, 1);
    event_set_mask_bits(1, 4000, 500, none.data());
    all[3].insert(all[3].end(), event_stream_mask(1) + 312, event_stream_mask(1) + 314);
    event_set_all_masks(true, 1);
    const uint8_t seventeen[3] = {0, 0, 0};
    event_set_mask_bits(1, 17, 2, seventeen);  // 16 bits given: bit 16 stays
    all[3].insert(all[3].end(), event_stream_mask(1), event_stream_mask(1) + 3);
    event_set_all_masks(true, 1);
    const uint8_t zeros[2] = {0, 0};
    event_set_mask_bits(1, 12, 2, zeros);
    got[0].assign(event_stream_mask(1), event_stream_mask(1) + 3);
    const uint8_t three[3] = {0x12, 0x34, 0x56};
    event_set_mask_bits(1, 24, 3, three);
    got[1].assign(event_stream_mask(1), event_stream_mask(1) + 4);
    const uint8_t two[3] = {0xAA, 0xBB, 0x01};  // the third byte is not given
    event_set_mask_bits(1, 40, 2, two);          // 16 bits given
    got[2].assign(event_stream_mask(1), event_stream_mask(1) + 4);
    got[3].assign(event_stream_mask(2), event_stream_mask(2) + 4);
    event_set_mask_bits(3, 8, 1, two);
    event_set_mask_bits(2, 8, 1, nullptr);
    got[3].insert(got[3].end(), event_stream_mask(2), event_stream_mask(2) + 4);
  });
  EXPECT_EQ(all[0], std::vector<uint8_t>(EVENT_MASK_SIZE, 0));
  EXPECT_EQ(all[1], std::vector<uint8_t>(EVENT_MASK_SIZE, 0));
  std::vector<uint8_t> on_then_off(EVENT_MASK_SIZE, 0xff);
  on_then_off.resize(2 * EVENT_MASK_SIZE, 0);
  EXPECT_EQ(all[2], on_then_off);
  EXPECT_EQ(all[3], (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(got[0], (std::vector<uint8_t>{0x00, 0xF0, 0xFF}));
  EXPECT_EQ(got[1], (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF}));
  EXPECT_EQ(got[2], (std::vector<uint8_t>{0xAA, 0xBB, 0x56, 0xFF}));
  ASSERT_EQ(got[3].size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(got[3].begin(), got[3].begin() + 4), std::vector<uint8_t>(got[3].begin() + 4, got[3].end()));
}
