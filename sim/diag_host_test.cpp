// The diag host: RFC 1662 framing (FCS-16, 0x7D escapes, 0x7E terminator), the
// control messages it builds, the packets it decodes from the data port (messages with
// their arguments filled into the format, logs, event reports with full and truncated
// time stamps, everything else a response), and the message RAM trace records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::DiagHost;

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v));
  put32(b, static_cast<uint32_t>(v >> 32));
}
// A frame built by hand: payload, FCS low byte first, escapes, terminator.
Bytes hdlc(const Bytes& payload, uint16_t fcs) {
  Bytes body = payload;
  body.push_back(static_cast<uint8_t>(fcs));
  body.push_back(static_cast<uint8_t>(fcs >> 8));
  Bytes out;
  for (uint8_t b : body) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(b ^ 0x20);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x7E);
  return out;
}

TEST(DiagHost, Fcs16AndFraming) {
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(DiagHost::Crc16(check.data(), check.size()), 0x906E);  // RFC 1662's check value
  EXPECT_EQ(DiagHost::Crc16(nullptr, 0), 0x0000);
  const Bytes payload = {0x01, 0x7E, 0x02, 0x7D, 0x03};
  const uint16_t fcs = DiagHost::Crc16(payload.data(), payload.size());
  const Bytes f = DiagHost::Frame(payload);
  EXPECT_EQ(f, hdlc(payload, fcs));
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0x01, 0x7D, 0x5E, 0x02, 0x7D, 0x5D}));
  EXPECT_EQ(f.back(), 0x7E);

  // Fed back (in pieces, an escape split across them): the payload, once.
  DiagHost h;
  h.Feed(f.data(), 2);
  h.Feed(f.data() + 2, f.size() - 2);
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(h.frames[0], payload);
  EXPECT_EQ(h.responses, std::vector<Bytes>{payload});
  EXPECT_EQ(h.bad_frames, 0u);
  // A bad FCS, a lone byte and an empty frame between terminators.
  Bytes bad = f;
  bad[0] ^= 1;
  h.Feed(bad.data(), bad.size());
  const Bytes lone = {0x05, 0x7E};
  h.Feed(lone.data(), lone.size());
  EXPECT_EQ(h.bad_frames, 2u);
  const Bytes flags = {0x7E, 0x7E};  // terminators with nothing between: no frame at all
  h.Feed(flags.data(), flags.size());
  EXPECT_EQ(h.bad_frames, 2u);
  EXPECT_EQ(h.frames.size(), 1u);
  // A payload whose FCS bytes are the ones that need escaping.
  for (uint8_t x = 0; x < 255; ++x) {
    const Bytes p = {x, 0x10};
    const uint16_t c = DiagHost::Crc16(p.data(), 2);
    if ((c & 0xff) != 0x7E && (c & 0xff) != 0x7D && (c >> 8) != 0x7E && (c >> 8) != 0x7D) continue;
    const Bytes fp = DiagHost::Frame(p);
    EXPECT_GT(fp.size(), 5u) << int{x};
    DiagHost g;
    g.Feed(fp.data(), fp.size());
    EXPECT_EQ(g.frames, std::vector<Bytes>{p}) << int{x};
  }
}

// The control messages: {type, length, data} little-endian words.
TEST(DiagHost, ControlMessages) {
  Bytes d = {7, 2, 0};
  put16(d, 5000);
  put16(d, 5010);
  put32(d, 1);
  put32(d, 0x1f);
  Bytes want;
  put32(want, 11);
  put32(want, static_cast<uint32_t>(d.size()));
  want.insert(want.end(), d.begin(), d.end());
  EXPECT_EQ(DiagHost::MsgMaskAll(7, 5000, 5010, 0x1f), want);
  EXPECT_EQ(DiagHost::MsgMaskAll(7, 5000, 5010, 0x1f, 1)[9], 1);

  Bytes l = {1, 2, 3};
  put32(l, 0);
  put32(l, 2);
  l.insert(l.end(), {0xAA, 0x55});
  Bytes lw;
  put32(lw, 9);
  put32(lw, static_cast<uint32_t>(l.size()));
  lw.insert(lw.end(), l.begin(), l.end());
  EXPECT_EQ(DiagHost::LogMask(1, 2, 3, {0xAA, 0x55}), lw);

  Bytes e = {4, 5, 6};
  put32(e, 3);
  e.insert(e.end(), {1, 2, 3});
  Bytes ew;
  put32(ew, 10);
  put32(ew, static_cast<uint32_t>(e.size()));
  ew.insert(ew.end(), e.begin(), e.end());
  EXPECT_EQ(DiagHost::EventMask(4, 5, 6, {1, 2, 3}), ew);

  Bytes m;
  for (uint32_t w : {1u, 1u, 1u, 1u, 100u, 0xffffffffu, 3u, 4u, 5u}) put32(m, w);
  Bytes mw;
  put32(mw, 3);
  put32(mw, 36);
  mw.insert(mw.end(), m.begin(), m.end());
  EXPECT_EQ(DiagHost::Mode(100, 0x100000000ull, 3, 4, 5), mw);
  EXPECT_EQ(DiagHost::Mode(100, 0xffffffffull, 3, 4, 5), mw);
  EXPECT_EQ(DiagHost::Mode(100, 7, 3, 4, 5)[8 + 20], 7);
  EXPECT_EQ(DiagHost::CtrlMessage(0x01020304, {}), (Bytes{4, 3, 2, 1, 0, 0, 0, 0}));
}

Bytes message(uint8_t nargs, uint8_t drops, uint64_t ts, uint16_t line, uint16_t ss, uint32_t level,
              const std::vector<uint32_t>& args, const std::string& fmt, const std::string& file) {
  Bytes p = {121, 0, nargs, drops};
  put64(p, ts);
  put16(p, line);
  put16(p, ss);
  put32(p, level);
  for (uint32_t a : args) put32(p, a);
  p.insert(p.end(), fmt.begin(), fmt.end());
  p.push_back(0);
  p.insert(p.end(), file.begin(), file.end());
  p.push_back(0);
  return p;
}

// Message packets (121): header fields, word arguments, the format and file names,
// and the text with the arguments filled in as printf would.
TEST(DiagHost, MessagePackets) {
  struct Row {
    std::string fmt;
    std::vector<uint32_t> args;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"plain", {}, "plain"},
      {"%d apples", {static_cast<uint32_t>(-5)}, "-5 apples"},
      {"%i %u", {7, 0xffffffffu}, "7 4294967295"},
      {"%x %X %o %c", {0xab, 0xcd, 8, 'Q'}, "ab CD 10 Q"},
      {"%08x|%-4d|%+d", {0x1f, 3, 4}, "0000001f|3   |+4"},
      {"%lu %hx %zu", {10, 0x1234, 5}, "10 1234 5"},
      {"%p", {0x1000}, "0x1000"},
      {"100%% %d", {9}, "100% 9"},
      {"%s=%d", {0x1234, 6}, "%s=6"},
      {"%d %d", {1}, "1 0"},
      {"%d trailing %", {2}, "2 trailing %"},
      {"%5", {2}, ""},
  };
  for (const Row& row : rows) {
    DiagHost h;
    const Bytes p = message(static_cast<uint8_t>(row.args.size()), 3, 0x1122334455667788ull, 321, 5000, 0x10,
                            row.args, row.fmt, "wlan.c");
    const Bytes f = DiagHost::Frame(p);
    h.Feed(f.data(), f.size());
    ASSERT_EQ(h.messages.size(), 1u) << row.fmt;
    const sim::DiagMessage& m = h.messages[0];
    EXPECT_EQ(m.drops, 3);
    EXPECT_EQ(m.ts, 0x1122334455667788ull);
    EXPECT_EQ(m.line, 321);
    EXPECT_EQ(m.ss_id, 5000);
    EXPECT_EQ(m.level, 0x10u);
    EXPECT_EQ(m.args, row.args);
    EXPECT_EQ(m.format, row.fmt);
    EXPECT_EQ(m.file, "wlan.c");
    EXPECT_EQ(m.text, row.text) << row.fmt;
    EXPECT_TRUE(h.responses.empty());
  }
  // A file name without its NUL at the packet's end.
  {
    DiagHost g;
    Bytes p = message(0, 0, 1, 2, 3, 4, {}, "fmt", "wlan.c");
    p.pop_back();
    const Bytes f = DiagHost::Frame(p);
    g.Feed(f.data(), f.size());
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_EQ(g.messages[0].file, "wlan.c");
    EXPECT_EQ(g.messages[0].format, "fmt");
  }
  // More arguments announced than the packet holds; a packet under 20 bytes is a
  // response.
  DiagHost h;
  Bytes p = message(3, 0, 1, 2, 3, 4, {5}, "", "");
  p.resize(24);
  const Bytes f = DiagHost::Frame(p);
  h.Feed(f.data(), f.size());
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0].args, std::vector<uint32_t>{5});
  const Bytes shorter(p.begin(), p.begin() + 19);
  const Bytes fs = DiagHost::Frame(shorter);
  h.Feed(fs.data(), fs.size());
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.responses, std::vector<Bytes>{shorter});
}

// Log packets (16): the code at 6, the time stamp at 8, the payload from 16.
TEST(DiagHost, LogPackets) {
  DiagHost h;
  Bytes p = {16, 0, 0, 0, 0, 0};
  put16(p, 0x1234);
  put64(p, 0xAABBCCDD00112233ull);
  p.insert(p.end(), {9, 8, 7});
  Bytes f = DiagHost::Frame(p);
  h.Feed(f.data(), f.size());
  ASSERT_EQ(h.logs.size(), 1u);
  EXPECT_EQ(h.logs[0].code, 0x1234);
  EXPECT_EQ(h.logs[0].ts, 0xAABBCCDD00112233ull);
  EXPECT_EQ(h.logs[0].payload, (Bytes{9, 8, 7}));
  const Bytes only_header(p.begin(), p.begin() + 16);
  f = DiagHost::Frame(only_header);
  h.Feed(f.data(), f.size());
  ASSERT_EQ(h.logs.size(), 2u);
  EXPECT_TRUE(h.logs[1].payload.empty());
  const Bytes fifteen(p.begin(), p.begin() + 15);
  f = DiagHost::Frame(fifteen);
  h.Feed(f.data(), f.size());
  EXPECT_EQ(h.logs.size(), 2u);
  EXPECT_EQ(h.responses.size(), 1u);
  const Bytes empty;
  f = DiagHost::Frame(empty);
  h.Feed(f.data(), f.size());
  EXPECT_EQ(h.frames.size(), 4u);
  EXPECT_EQ(h.responses.size(), 1u) << "an empty payload is nothing";
}

// Event reports (96): {u16 length} then events {u16 word (id bits 0-11, payload length
// bits 13-14 with 3 meaning a length byte follows, bit 15 a truncated stamp), a full
// 8-byte stamp or bits 8-23 of it, the payload}; a truncated stamp keeps the last full
// one's other bits. Decoding stops at an event that runs past the report.
TEST(DiagHost, EventReports) {
  Bytes ev;
  put16(ev, 0x0123 | 1u << 13);  // full stamp, 1 byte
  put64(ev, 0x0000000512345678ull);
  ev.push_back(0xAA);
  put16(ev, 0x0456 | 0x8000);  // truncated stamp, no payload
  put16(ev, 0xBEEF);
  put16(ev, 0x0789 | 3u << 13);  // full stamp, length byte
  put64(ev, 7);
  ev.push_back(3);
  ev.insert(ev.end(), {1, 2, 3});
  put16(ev, 0x0abc | 0x8000 | 2u << 13);  // truncated, 2 bytes
  put16(ev, 0x0102);
  ev.insert(ev.end(), {5, 6});
  Bytes p = {96};
  put16(p, static_cast<uint32_t>(ev.size()));
  p.insert(p.end(), ev.begin(), ev.end());
  DiagHost h;
  Bytes f = DiagHost::Frame(p);
  h.Feed(f.data(), f.size());
  ASSERT_EQ(h.events.size(), 4u);
  EXPECT_EQ(h.events[0].id, 0x123);
  EXPECT_EQ(h.events[0].ts, 0x0000000512345678ull);
  EXPECT_EQ(h.events[0].payload, Bytes{0xAA});
  EXPECT_EQ(h.events[1].id, 0x456);
  EXPECT_EQ(h.events[1].ts, 0x0000000512BEEF00ull);
  EXPECT_TRUE(h.events[1].payload.empty());
  EXPECT_EQ(h.events[2].id, 0x789);
  EXPECT_EQ(h.events[2].ts, 7u);
  EXPECT_EQ(h.events[2].payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(h.events[3].ts, 0x0000000000010200ull);
  EXPECT_EQ(h.events[3].payload, (Bytes{5, 6}));

  // The report's length cuts it short: each event that does not fit is dropped.
  for (size_t cut : {size_t{1}, size_t{9}, size_t{10}, size_t{11}, size_t{12}, size_t{13}, size_t{14},
                     size_t{15}, size_t{24}, size_t{25}, size_t{26}, size_t{28}, size_t{29}, size_t{34}, size_t{35}}) {
    Bytes q = {96};
    put16(q, static_cast<uint32_t>(cut));
    q.insert(q.end(), ev.begin(), ev.end());
    DiagHost g;
    f = DiagHost::Frame(q);
    g.Feed(f.data(), f.size());
    const size_t want = cut < 11 ? 0 : cut < 15 ? 1 : cut < 29 ? 2 : cut < 35 ? 3 : 4;
    EXPECT_EQ(g.events.size(), want) << cut;
  }
  // A length past the packet is the packet's end.
  Bytes q = {96, 0xff, 0xff};
  q.insert(q.end(), ev.begin(), ev.end());
  DiagHost g;
  f = DiagHost::Frame(q);
  g.Feed(f.data(), f.size());
  EXPECT_EQ(g.events.size(), 4u);
  // An event of a full stamp and no payload that ends the report exactly.
  Bytes one = {96, 10, 0};
  put16(one, 0x0042);
  put64(one, 99);
  f = DiagHost::Frame(one);
  DiagHost k;
  k.Feed(f.data(), f.size());
  ASSERT_EQ(k.events.size(), 1u);
  EXPECT_EQ(k.events[0].ts, 99u);
  const Bytes two = {96, 0};
  f = DiagHost::Frame(two);
  g.Feed(f.data(), f.size());
  EXPECT_EQ(g.responses, std::vector<Bytes>{two});
}

// Trace records in a ring: the magic 0xA55A6BB6, a control word (arguments bits 8-12,
// kind 4-5, size code 2-3, time bit 1, arguments bit 0), the descriptor, the time's
// middle and high parts, the arguments at 4, 3, 2 or 1 byte each; across the ring's
// end; stopping at the end offset or at a word that is not the magic.
TEST(DiagHost, TraceRecords) {
  Bytes ring(64, 0);
  auto at = [&](uint32_t o, const Bytes& b) {
    for (size_t i = 0; i < b.size(); ++i) ring[(o + i) % ring.size()] = b[i];
  };
  Bytes r1;
  put32(r1, 0xa55a6bb6u);
  put16(r1, 2u << 8 | 1u << 4 | 2u << 2 | 3);  // 2 arguments of 2 bytes, compressed, time
  put32(r1, 0x80001234);
  put16(r1, 0xBEEF);
  put32(r1, 0x01020304);
  put16(r1, 0x1111);
  put16(r1, 0x2222);
  Bytes r2;
  put32(r2, 0xa55a6bb6u);
  put16(r2, 3u << 8 | 0u << 2 | 1);  // 3 arguments of 4 bytes, no time
  put32(r2, 0x80005678);
  put32(r2, 0xAAAAAAAA);
  put32(r2, 0xBBBBBBBB);
  put32(r2, 0xCCCCCCCC);
  at(30, r1);  // 30..49
  at(50, r2);  // 50..71: wraps at 64
  const std::vector<sim::TraceRecord> recs = DiagHost::DecodeTrace(ring.data(), 64, 30, 50 + 22 - 64);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].offset, 30u);
  EXPECT_EQ(recs[0].descriptor, 0x80001234u);
  EXPECT_EQ(recs[0].nargs, 2);
  EXPECT_EQ(recs[0].kind, 1);
  EXPECT_EQ(recs[0].size_code, 2);
  EXPECT_TRUE(recs[0].has_time);
  EXPECT_TRUE(recs[0].has_args);
  EXPECT_EQ(recs[0].time_mid, 0xBEEF);
  EXPECT_EQ(recs[0].time_high, 0x01020304u);
  EXPECT_EQ(recs[0].args, (std::vector<uint32_t>{0x1111, 0x2222}));
  EXPECT_EQ(recs[1].offset, 50u);
  EXPECT_FALSE(recs[1].has_time);
  EXPECT_EQ(recs[1].args, (std::vector<uint32_t>{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC}));
  // A record is taken when its first 10 bytes lie before the end offset.
  EXPECT_EQ(DiagHost::DecodeTrace(ring.data(), 64, 30, 50 + 9).size(), 1u);
  EXPECT_EQ(DiagHost::DecodeTrace(ring.data(), 64, 30, 50 + 10).size(), 2u);
  // Sizes 3 and 1 byte per argument; arguments announced but the bit clear.
  Bytes r3;
  put32(r3, 0xa55a6bb6u);
  put16(r3, 2u << 8 | 1u << 2 | 1);  // 3 bytes each
  put32(r3, 1);
  r3.insert(r3.end(), {1, 2, 3, 4, 5, 6});
  Bytes r4;
  put32(r4, 0xa55a6bb6u);
  put16(r4, 2u << 8 | 3u << 2);  // 1 byte each, but no arguments
  put32(r4, 2);
  Bytes r5;
  put32(r5, 0xa55a6bb6u);
  put16(r5, 2u << 8 | 3u << 2 | 1);
  put32(r5, 3);
  r5.insert(r5.end(), {9, 8});
  Bytes flat = r3;
  flat.insert(flat.end(), r4.begin(), r4.end());
  flat.insert(flat.end(), r5.begin(), r5.end());
  put32(flat, 0x12345678);  // not the magic: the end
  flat.resize(64, 0);
  const std::vector<sim::TraceRecord> more = DiagHost::DecodeTrace(flat.data(), 64, 0, 63);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[0].args, (std::vector<uint32_t>{0x030201, 0x060504}));
  EXPECT_TRUE(more[1].args.empty());
  EXPECT_EQ(more[1].nargs, 2);
  EXPECT_EQ(more[1].offset, 16u);
  EXPECT_EQ(more[2].args, (std::vector<uint32_t>{9, 8}));
  EXPECT_TRUE(DiagHost::DecodeTrace(flat.data(), 64, 0, 9).empty());
}

}  // namespace
