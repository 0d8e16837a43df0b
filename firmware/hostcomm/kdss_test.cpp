// Debug trace in a full boot with the application and resource-power processors:
// the diag host drives subsystem 90, the trace clock's vote is read at the RPM peer
// and every packet at the chip's stimulus-port model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "chip_io.h"
#include "chip_pwr_info.h"
#include "diagpkt.h"
#include "err.h"
#include "firmware_test.h"
#include "kdss_drivers.h"
#include "rpm_test_support.h"
#include "tracer.h"
#include "ulog.h"

namespace {

constexpr uint32_t kClk0 = 0x306B6C63, kStat = 0x54415453;  // "clk0", "STAT"
constexpr uint8_t kSsid = 90;
using PortWrite = sim::TraceBlocks::PortWrite;

std::vector<uint8_t> Cmd(uint16_t code, std::vector<uint8_t> body = {}) {
  std::vector<uint8_t> q = {75, kSsid, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  q.insert(q.end(), body.begin(), body.end());
  return q;
}

struct Rig {
  sim::Chip& chip;
  sim::RpmPeer& rpm;
  diag_test::Host host;
  explicit Rig(sim::Chip& c) : chip(c), rpm(rpm_test::boot(c)), host(c) {
    host.connect();
    host.enable_messages();  // the host is there: responses go out
  }
  // The answer's bytes after the subsystem header.
  std::vector<uint8_t> ask(uint16_t code, std::vector<uint8_t> body = {}) {
    const size_t n = host.decoder.responses.size();
    host.request(Cmd(code, std::move(body)));
    EXPECT_EQ(host.decoder.responses.size(), n + 1) << std::hex << code;
    if (host.decoder.responses.size() != n + 1) return {};
    const auto& r = host.decoder.responses.back();
    if (r.size() < 4 || r[0] != 75) return r;  // an error response, whole
    EXPECT_EQ(r[1], kSsid);
    EXPECT_EQ(r[2] | r[3] << 8, code) << "the answer names another command";
    return std::vector<uint8_t>(r.begin() + 4, r.end());
  }
  uint8_t code(uint16_t cmd, std::vector<uint8_t> body = {}) {
    auto a = ask(cmd, std::move(body));
    return a.empty() ? 0xEE : a[0];
  }
  void on_core(std::function<void()> fn) { host.component(std::move(fn)); }
  std::vector<PortWrite> writes_since(size_t from) const {
    const auto& all = chip.trace().port_writes();
    return std::vector<PortWrite>(all.begin() + static_cast<long>(from), all.end());
  }
};

uint32_t PortOf(uint32_t address) { return (address - sim::kKdssStimulusBase) / 256; }

FW_TEST(Kdss, BootLeavesControlReadyWithTheTraceDeviceUp) {
  Rig rig(chip);
  auto st = rig.ask(0x305);
  ASSERT_EQ(st.size(), 4u);
  EXPECT_EQ(st[0], 0x4 | 0x8);  // system port ready, control ready; trace off, clock not voted
  EXPECT_EQ(st[1], 0);
  EXPECT_EQ(st[2] | st[3] << 8, 0);
  EXPECT_EQ(kdss_control_state().clock_state, 1u);
  auto tag = rig.ask(0x309);
  EXPECT_EQ(std::string(tag.begin(), tag.end()), "201510050621");
  // The macrocell came up with timestamps, trace id 16 and synchronisation, all
  // programmed while unlocked and claimed; the funnels pass its ports.
  const uint32_t ctl = chip.memory().hw_value(sim::kKdssStmBase + 0xE80);
  EXPECT_EQ(ctl & 0x3u, 0x3u);
  EXPECT_EQ(ctl >> 16 & 0x7F, 16u);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssStmBase + 0xE90), 0xFFCu);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel0Base) & 0xFF, 1u << 7);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel1Base) & 0xFF, 1u << 0);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssStmBase + KDSS_CLAIM_CLEAR), 0u);  // claims given back
}

FW_TEST(Kdss, EntityThenTraceOnVotesTheTraceClockAtTheRpm) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x308, {1, 11}), 2);  // recorded, trace still off
  EXPECT_EQ(rig.code(0x308, {1, 11}), 1);
  EXPECT_EQ(rig.code(0x308, {1, 2}), 131);  // reserved entity
  EXPECT_EQ(rig.code(0x308, {1, 3}), 131);
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 1u);
  EXPECT_EQ(rig.ask(0x305)[0], 0x1 | 0x2 | 0x4 | 0x8);
  auto mask = rig.ask(0x307);
  ASSERT_EQ(mask.size(), 32u);
  EXPECT_EQ(mask[1], 1u << 3);  // entity 11
  EXPECT_EQ(rig.code(0x306, {1}), 1);
  // The last entity off while trace is on: nothing to trace, the vote goes.
  EXPECT_EQ(rig.code(0x308, {0, 11}), 0);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 0u);
  EXPECT_EQ(rig.code(0x306, {0}), 0);
  // Trace on with nothing enabled is recorded but votes nothing.
  EXPECT_EQ(rig.code(0x306, {1}), 2);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 0u);
  // A short request is refused.
  EXPECT_EQ(rig.ask(0x306), (std::vector<uint8_t>{DIAG_BAD_LEN_F, 75, kSsid, 0x06, 0x03}));
}

FW_TEST(Kdss, SoftwareEventsFlowOnlyWhenEnabledAndTraceIsOn) {
  Rig rig(chip);
  const size_t from = chip.trace().port_writes().size();
  // Enabled while trace is off: recorded, nothing written.
  EXPECT_EQ(rig.code(0x30B, {1, 17, 0, 0, 0}), 2);
  rig.on_core([] { tracer_event_simple(17); });
  EXPECT_TRUE(rig.writes_since(from).empty());
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  rig.on_core([] {
    tracer_event_simple(17);
    tracer_event_simple(18);  // not enabled
  });
  auto w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].offset, 0x80u);
  EXPECT_EQ(w[0].value, 17u << 8 | 0x80);
  EXPECT_EQ(w[0].width, 4u);
  // An event with arguments on a pool port: the header, the id and each argument,
  // then 0 at the timestamped flag. Id 96 lies past the 96-bit mask: never traced.
  const size_t from2 = chip.trace().port_writes().size();
  rig.on_core([] {
    tracer_event_simple_vargs(17, 2, 5u, 6u);
    tracer_event_simple(96);
    tracer_event_simple_vargs(96, 1, 7u);
  });
  const auto v = rig.writes_since(from2);
  ASSERT_EQ(v.size(), 5u);
  const uint32_t offsets[5] = {0x88, 0x98, 0x98, 0x98, 0xE0};
  const uint32_t values[5] = {0x01021010, 17, 5, 6, 0};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(v[i].port, v[0].port) << i;
    EXPECT_EQ(v[i].offset, offsets[i]) << i;
    EXPECT_EQ(v[i].width, 4u) << i;
    EXPECT_EQ(v[i].value, values[i]) << i;
  }
  // Event ids: 0 and 90 are not switchable; "all" twice answers 1 and keeps event 0.
  EXPECT_EQ(rig.code(0x30B, {1, 0, 0, 0, 0}), 131);
  EXPECT_EQ(rig.code(0x30B, {1, 90, 0, 0, 0}), 131);
  EXPECT_EQ(rig.code(0x30B, {1, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
  EXPECT_EQ(rig.code(0x30B, {1, 0xFF, 0xFF, 0xFF, 0xFF}), 1);
  // The enable byte comes before the id: id 17 switched off, then "all" on again.
  EXPECT_EQ(rig.code(0x30B, {0, 17, 0, 0, 0}), 0);
  EXPECT_EQ(rig.code(0x30B, {0, 17, 0, 0, 0}), 1);
  EXPECT_EQ(rig.code(0x30B, {1, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
  auto st = rig.ask(0x305);
  EXPECT_EQ(st[2] | st[3] << 8, 89);
  auto page0 = rig.ask(0x30A, {0, 0});
  ASSERT_EQ(page0.size(), 34u);
  EXPECT_EQ(page0[2] & 1u, 0u);  // event 0
  EXPECT_EQ(page0[2 + 11], 0x03u);  // events 88 and 89 in byte 11
  auto page1 = rig.ask(0x30A, {1, 0});
  EXPECT_EQ(page1[0], 1u);
  EXPECT_EQ(std::vector<uint8_t>(page1.begin() + 2, page1.end()), std::vector<uint8_t>(32, 0));
}

FW_TEST(Kdss, DataRecordsCarryHeaderPayloadAndFlag) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x308, {1, 11}), 2);
  EXPECT_EQ(rig.code(0x308, {1, 1}), 2);
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  static void* h11;
  static void* h1;
  static void* h2 = reinterpret_cast<void*>(1);
  static int r2;
  rig.on_core([] {
    r2 = tracer_register(&h2, 2, 1);
    EXPECT_EQ(tracer_register(&h11, 11, 5), 0);
    EXPECT_EQ(tracer_register(&h1, 1, 3), 0);
  });
  EXPECT_EQ(r2, 1);
  EXPECT_EQ(h2, nullptr);
  ASSERT_NE(h11, nullptr);
  // No place for the handle, an entity above 255, data without a handle: 1.
  static int refused[3];
  static void* h256 = reinterpret_cast<void*>(1);
  rig.on_core([] {
    refused[0] = tracer_register(nullptr, 11, 1);
    refused[1] = tracer_register(&h256, 256, 1);
    refused[2] = tracer_data(nullptr, 0, 4, "abcd");
    // Unregistering without a handle, or with an empty one, does nothing.
    tracer_unregister(nullptr);
    void* none = nullptr;
    tracer_unregister(&none);
  });
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(std::vector<int>(refused, refused + 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(h256, nullptr);
  const uint32_t port = PortOf(static_cast<tracer_client*>(h11)->port);
  size_t from = chip.trace().port_writes().size();
  rig.on_core([] {
    alignas(4) static const uint8_t bytes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    tracer_data(h11, 0, 7, bytes + 1);  // odd source: byte, halfword, word
  });
  auto w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].port, port);
  EXPECT_EQ(w[0].offset, 0x88u);
  EXPECT_EQ(w[0].value, (11u << 16) + 0x1010 + (5u << 24));
  const unsigned widths[] = {1, 2, 4};
  const uint32_t values[] = {0x01, 0x0302, 0x07060504};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w[1 + i].offset, 0x98u);
    EXPECT_EQ(w[1 + i].width, widths[i]);
    EXPECT_EQ(w[1 + i].value, values[i]);
  }
  EXPECT_EQ(w[4].offset, 0xE8u);
  EXPECT_EQ(w[4].value, 0u);
  // Options: timestamped header and flag; guaranteed data.
  from = chip.trace().port_writes().size();
  rig.on_core([] {
    alignas(4) static const char word[4] = {'a', 'b', 'c', 'd'};
    tracer_data(h11, TRACER_OPT_TIMESTAMP, 4, word);
    tracer_data(h11, TRACER_OPT_GUARANTEED, 4, word);
  });
  w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0].offset, 0x80u);
  EXPECT_EQ(w[2].offset, 0xE0u);
  EXPECT_EQ(w[3].offset, 0x08u);
  EXPECT_EQ(w[4].offset, 0x18u);
  EXPECT_EQ(w[5].offset, 0x68u);
  // Entity 1: the processor and task prefix before the bytes.
  from = chip.trace().port_writes().size();
  rig.on_core([] {
    alignas(4) static const char word[4] = {'w', 'x', 'y', 'z'};
    tracer_data(h1, 0, 4, word);
  });
  w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1].value & 0xFFFFu, 4u);  // processor 4, then 0
  // A formatted text of 132 characters or more is formatted again on the heap.
  from = chip.trace().port_writes().size();
  rig.on_core([] { tracer_data(h11, 0, 0, "%0150d", 7); });
  w = rig.writes_since(from);
  std::string text;
  for (const PortWrite& x : w)
    if (x.offset == 0x98)
      for (unsigned b = 0; b < x.width; ++b) text.push_back(static_cast<char>(x.value >> (8 * b)));
  EXPECT_EQ(text, std::string(149, '0') + "7");
  uint32_t bytes = 0;
  // A formatting error sends the single character "!", an empty text no bytes.
  static int sent[4];
  struct Formatted {
    int which;
    std::string text;
  };
  for (const Formatted& f : {Formatted{0, "!"}, Formatted{1, ""}}) {
    SCOPED_TRACE(f.which);
    static int which;
    which = f.which;
    from = chip.trace().port_writes().size();
    rig.on_core([] {
      sent[2 + which] = which == 0 ? tracer_data(h11, 0, 0, "%lc", static_cast<wint_t>(0x110000))
                                   : tracer_data(h11, 0, 0, "");
    });
    EXPECT_EQ(sent[2 + f.which], 0);
    w = rig.writes_since(from);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0].offset, 0x88u);
    EXPECT_EQ(w.back().offset, 0xE8u);
    std::string got;
    for (const PortWrite& x : w)
      if (x.offset == 0x98)
        for (unsigned b = 0; b < x.width; ++b) got.push_back(static_cast<char>(x.value >> (8 * b)));
    EXPECT_EQ(got, f.text);
  }
  // A short text goes out of the local buffer; an entity not enabled sends nothing.
  // Both answer 0.
  static void* h13;
  from = chip.trace().port_writes().size();
  rig.on_core([] {
    sent[0] = tracer_data(h11, 0, 0, "n=%d", 42);
    EXPECT_EQ(tracer_register(&h13, 13, 1), 0);
    sent[1] = tracer_data(h13, 0, 0, "n=%d", 43);
    tracer_unregister(&h13);
  });
  EXPECT_EQ(sent[0], 0);
  EXPECT_EQ(sent[1], 0);
  w = rig.writes_since(from);
  ASSERT_GE(w.size(), 3u);  // header, the four bytes of "n=42", flag
  EXPECT_EQ(w[0].port, port);
  EXPECT_EQ(w[0].offset, 0x88u);
  bytes = 0;
  for (const PortWrite& x : w)
    if (x.offset == 0x98) bytes += x.width;
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(w.back().offset, 0xE8u);
  rig.on_core([] {
    tracer_unregister(&h11);
    tracer_unregister(&h1);
    EXPECT_EQ(h11, nullptr);
  });
}

FW_TEST(Kdss, VargsEventsUseTheFallbackPortWhenThePoolIsBusy) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x308, {1, 12}), 2);
  EXPECT_EQ(rig.code(0x30B, {1, 20, 0, 0, 0}), 2);
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  static void* h[4];
  static uint32_t pool_ports[4];
  rig.on_core([] {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tracer_register(&h[i], 12, 1), 0);
      pool_ports[i] = PortOf(static_cast<tracer_client*>(h[i])->port);
    }
  });
  // A client's event: enabled 20 goes out on its port with the timestamp, 21 does not.
  size_t from = chip.trace().port_writes().size();
  rig.on_core([] {
    EXPECT_EQ(tracer_event(h[0], 20), 0);
    EXPECT_EQ(tracer_event(h[0], 21), 0);
    EXPECT_EQ(tracer_event(nullptr, 20), 1);
  });
  auto ev = rig.writes_since(from);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].port, pool_ports[0]);
  EXPECT_EQ(ev[0].offset, 0x80u);
  EXPECT_EQ(ev[0].value, 20u << 8 | 0x80);
  from = chip.trace().port_writes().size();
  rig.on_core([] { tracer_event_simple_vargs(20, 2, 0xAAu, 0xBBu); });
  auto w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 5u);
  for (uint32_t p : pool_ports) EXPECT_NE(w[0].port, p);
  EXPECT_EQ(w[0].port, 0u);  // the fallback port is the first the pool took
  EXPECT_EQ(w[0].offset, 0x88u);
  EXPECT_EQ(w[0].value, 0x01021010u);
  EXPECT_EQ(w[1].value, 20u);
  EXPECT_EQ(w[2].value, 0xAAu);
  EXPECT_EQ(w[3].value, 0xBBu);
  EXPECT_EQ(w[4].offset, 0xE0u);
  // The busy pool was searched once round, so the search goes on after the port last
  // handed out (the fourth client's): with the first two clients' ports free, the
  // next packet takes the first client's.
  rig.on_core([] {
    tracer_unregister(&h[0]);
    tracer_unregister(&h[1]);
  });
  from = chip.trace().port_writes().size();
  rig.on_core([] { tracer_event_simple_vargs(20, 0); });
  w = rig.writes_since(from);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0].port, pool_ports[0]);
  rig.on_core([] {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(tracer_register(&h[i], 12, 1), 0);
      pool_ports[i] = PortOf(static_cast<tracer_client*>(h[i])->port);
    }
  });
  // One client gone: its port serves the next packet.
  rig.on_core([] { tracer_unregister(&h[2]); });
  from = chip.trace().port_writes().size();
  rig.on_core([] { tracer_event_simple_vargs(20, 0); });
  w = rig.writes_since(from);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0].port, pool_ports[2]);
  // With every client gone each packet takes the next pool port round-robin and gives
  // it back: eight packets go through the four ports twice, in the same order.
  rig.on_core([] {
    for (int i = 0; i < 4; ++i)
      if (i != 2) tracer_unregister(&h[i]);
  });
  std::vector<uint32_t> used;
  for (int k = 0; k < 8; ++k) {
    from = chip.trace().port_writes().size();
    rig.on_core([] { tracer_event_simple_vargs(20, 0); });
    w = rig.writes_since(from);
    ASSERT_FALSE(w.empty());
    used.push_back(w[0].port);
  }
  std::vector<uint32_t> first(used.begin(), used.begin() + 4), pool(pool_ports, pool_ports + 4);
  std::sort(first.begin(), first.end());
  std::sort(pool.begin(), pool.end());
  EXPECT_EQ(first, pool);
  EXPECT_EQ(std::vector<uint32_t>(used.begin() + 4, used.end()), std::vector<uint32_t>(used.begin(), used.begin() + 4));
}

FW_TEST(Kdss, StimulusPortsComeInBlocksOfSixteen) {
  Rig rig(chip);
  static uint32_t blocks[4];
  static uint32_t dma_phys;
  rig.on_core([] {
    DalDeviceHandle* sp = nullptr;
    ASSERT_EQ(DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_TRACE, DAL_STM_TRACE_VERSION, &sp), DAL_SUCCESS);
    blocks[0] = kdss_stm_sp_blocks();  // the pool's six ports
    std::vector<uint32_t> ports;
    for (int i = 0; i < 10; ++i) {
      uint32_t v = 0;
      ASSERT_EQ(DalSTMTrace_AllocPort(sp, &v, nullptr), DAL_SUCCESS);
      ports.push_back(v);
    }
    blocks[1] = kdss_stm_sp_blocks();
    std::vector<uint32_t> second;
    for (int i = 0; i < 16; ++i) {
      uint32_t v = 0;
      ASSERT_EQ(DalSTMTrace_AllocPort(sp, &v, nullptr), DAL_SUCCESS);
      second.push_back(v);
    }
    blocks[2] = kdss_stm_sp_blocks();
    uint32_t v = 0;
    EXPECT_EQ(DalSTMTrace_AllocPort(sp, &v, nullptr), DAL_ERROR);  // 32 plain ports in all
    for (uint32_t p : second) EXPECT_EQ(DalSTMTrace_FreePort(sp, p), DAL_SUCCESS);
    EXPECT_EQ(DalSTMTrace_FreePort(sp, second[0]), DAL_ERROR);  // already free
    blocks[3] = kdss_stm_sp_blocks();
    ASSERT_EQ(DalSTMTrace_AllocPort(sp, &v, &dma_phys), DAL_SUCCESS);
  });
  EXPECT_EQ(blocks[0], 1u);
  EXPECT_EQ(blocks[1], 1u);
  EXPECT_EQ(blocks[2], 2u);
  EXPECT_EQ(blocks[3], 1u);
  // The DMA range starts at port 32: its address carries the port number in bits 17..23.
  EXPECT_EQ(dma_phys, ((sim::kKdssStimulusBase + 32 * 256) & ~(0x7Fu << 17)) | 32u << 17);
}

// Start-up of a macrocell that is not enabled yet, from registers holding other bits:
// the master select keeps only bits 15..22, every stimulus port on, the port select
// cleared, trigger control keeps bits 0..4 and sets bit 4, trace id 16 with timestamps,
// synchronisation count 0x3FF in mode 0, and the macrocell enabled.
FW_TEST(Kdss, MacrocellStartUpKeepsOnlyTheFieldsItMayKeep) {
  auto& m = chip.memory();
  const uint32_t b = sim::kKdssStmBase;
  m.hw_set(b + 0xE64, 0xFFFFFFFFu);
  m.hw_set(b + 0xE00, 0);
  m.hw_set(b + 0xE60, 0xFFFFFFFFu);
  m.hw_set(b + 0xE70, 0xFFFFFFEFu);
  m.hw_set(b + 0xE80, 0x00FF0000u);
  m.hw_set(b + 0xE90, 0xFFFFFFFFu);
  Rig rig(chip);
  EXPECT_EQ(m.hw_value(b + 0xE64), 0xFFu << 15);
  EXPECT_EQ(m.hw_value(b + 0xE00), 0xFFFFFFFFu);
  EXPECT_EQ(m.hw_value(b + 0xE60), 0u);
  EXPECT_EQ(m.hw_value(b + 0xE70), 0x1Fu);
  EXPECT_EQ(m.hw_value(b + 0xE80), 0x00800000u | 16u << 16 | 0x3u);
  EXPECT_EQ(m.hw_value(b + 0xE90), 0xFFCu);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
}

// Synchronisation can be switched on only when the feature word recorded at start-up
// has bit 22 or 23; other bits do not count.
void SyncBesideFeatureWord(sim::Chip& chip, uint32_t features, DALResult want) {
  chip.memory().hw_set(sim::kKdssStmBase + 0xEA0, features);
  Rig rig(chip);
  static DALResult rc;
  rc = DAL_SUCCESS + 99;
  rig.on_core([] {
    DalDeviceHandle* stm = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm), DAL_SUCCESS);
    rc = DalSTMCfg_Control(stm, STM_CTRL_SYNC, 1);
  });
  EXPECT_EQ(rc, want);
  EXPECT_EQ((chip.memory().hw_value(sim::kKdssStmBase + 0xE80) >> 2) & 1u, want == DAL_SUCCESS ? 1u : 0u);
}
FW_TEST(Kdss, SynchronisationWithFeatureBit22) { SyncBesideFeatureWord(chip, 1u << 22, DAL_SUCCESS); }
FW_TEST(Kdss, SynchronisationWithFeatureBit23) { SyncBesideFeatureWord(chip, 1u << 23, DAL_SUCCESS); }
FW_TEST(Kdss, NoSynchronisationWithoutBits22And23) {
  SyncBesideFeatureWord(chip, ~(3u << 22), DAL_ERROR);
}

FW_TEST(Kdss, MacrocellSynchronisationCountsAreClampedInMode1) {
  Rig rig(chip);
  struct Case {
    uint32_t op, value, reg;
  };
  static const Case cases[] = {
      {STM_CTRL_SYNC_COUNT_MODE1, 5, 1u << 12 | 12u << 2},
      {STM_CTRL_SYNC_COUNT_MODE1, 40, 1u << 12 | 27u << 2},
      {STM_CTRL_SYNC_COUNT_MODE1, 20, 1u << 12 | 20u << 2},
      {STM_CTRL_SYNC_COUNT, 40, 40u << 2},
  };
  for (const Case& c : cases) {
    rig.on_core([&c] {
      DalDeviceHandle* stm = nullptr;
      ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm), DAL_SUCCESS);
      EXPECT_EQ(DalSTMCfg_Control(stm, c.op, c.value), DAL_SUCCESS);
    });
    EXPECT_EQ(chip.memory().hw_value(sim::kKdssStmBase + 0xE90), c.reg) << c.value;
  }
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
}

// Every control operation of the macrocell on the register it owns (set beforehand to
// show which bits it keeps), the refused ones, and the two queries.
FW_TEST(Kdss, MacrocellControlOperationsChangeOnlyTheirBits) {
  Rig rig(chip);
  struct Case {
    uint32_t op, value, reg, before, after;
    DALResult rc;
  };
  static const Case cases[] = {
      {STM_CTRL_PORTS, 0, 0xE00, 0xFFFFFFFFu, 0, DAL_SUCCESS},
      {STM_CTRL_PORTS, 7, 0xE00, 0, 0xFFFFFFFFu, DAL_SUCCESS},
      {STM_CTRL_HWEVENT, 1, 0xD64, 0x0A, 0x03, DAL_SUCCESS},  // on: bit 3 cleared too
      {STM_CTRL_HWEVENT, 0, 0xD64, 0x0B, 0x0A, DAL_SUCCESS},
      {STM_CTRL_BIT5, 1, 0xE80, 0x01, 0x21, DAL_SUCCESS},
      {STM_CTRL_BIT5, 0, 0xE80, 0x23, 0x03, DAL_SUCCESS},
      {STM_CTRL_TIMESTAMPS, 0, 0xE80, 0x23, 0x21, DAL_SUCCESS},
      {STM_CTRL_TIMESTAMPS, 1, 0xE80, 0x21, 0x23, DAL_SUCCESS},
      {STM_CTRL_SYNC, 1, 0xE80, 0x01, 0x05, DAL_SUCCESS},
      {STM_CTRL_SYNC, 0, 0xE80, 0x07, 0x03, DAL_SUCCESS},
      {STM_CTRL_ENABLE, 0, 0xE80, 0x22, 0x23, DAL_SUCCESS},
      {STM_CTRL_TS_FREQ, 19200000, 0xE8C, 0, 19200000, DAL_SUCCESS},
      {STM_CTRL_TS_FREQ_REWRITE, 1, 0xE8C, 1234, 1234, DAL_SUCCESS},
      {STM_CTRL_TS_FREQ_REWRITE, 0, 0xE8C, 1234, 1234, DAL_ERROR},
      {STM_CTRL_SYNC_COUNT_MODE1, 11, 0xE90, 0, 1u << 12 | 12u << 2, DAL_SUCCESS},
      {STM_CTRL_SYNC_COUNT_MODE1, 12, 0xE90, 0, 1u << 12 | 12u << 2, DAL_SUCCESS},
      {STM_CTRL_SYNC_COUNT_MODE1, 27, 0xE90, 0, 1u << 12 | 27u << 2, DAL_SUCCESS},
      {STM_CTRL_SYNC_COUNT_MODE1, 28, 0xE90, 0, 1u << 12 | 27u << 2, DAL_SUCCESS},
      {STM_CTRL_SYNC_COUNT, 0x7FF, 0xE90, 1u << 12, 0x3FFu << 2, DAL_SUCCESS},  // mode 0: the low 10 bits
      {3, 1, 0xE80, 0x23, 0x23, DAL_ERROR},
      {11, 1, 0xE90, 0x44, 0x44, DAL_ERROR},
  };
  for (const Case& c : cases) {
    chip.memory().hw_set(sim::kKdssStmBase + c.reg, c.before);
    static DALResult rc;
    rc = DAL_SUCCESS + 99;
    rig.on_core([&c] {
      DalDeviceHandle* stm = nullptr;
      ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm), DAL_SUCCESS);
      rc = DalSTMCfg_Control(stm, c.op, c.value);
    });
    EXPECT_EQ(rc, c.rc) << c.op << " " << c.value;
    EXPECT_EQ(chip.memory().hw_value(sim::kKdssStmBase + c.reg), c.after) << c.op << " " << c.value;
  }
  // Queries read bit 0 of the control and of the hardware-event master.
  struct Query {
    uint32_t op, reg, value, out;
    DALResult rc;
  };
  static const Query queries[] = {{STM_QUERY_ENABLED, 0xE80, 0x22, 0, DAL_SUCCESS},
                                  {STM_QUERY_ENABLED, 0xE80, 0x23, 1, DAL_SUCCESS},
                                  {STM_QUERY_HWEVENT, 0xD64, 0x0A, 0, DAL_SUCCESS},
                                  {STM_QUERY_HWEVENT, 0xD64, 0x0B, 1, DAL_SUCCESS},
                                  {1, 0xE80, 0x23, 77, DAL_ERROR}};
  for (const Query& q : queries) {
    chip.memory().hw_set(sim::kKdssStmBase + q.reg, q.value);
    static DALResult rc;
    static uint32_t out;
    out = 77;
    rig.on_core([&q] {
      DalDeviceHandle* stm = nullptr;
      ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm), DAL_SUCCESS);
      rc = DalSTMCfg_Query(stm, q.op, &out);
    });
    EXPECT_EQ(rc, q.rc) << q.op << " " << q.value;
    EXPECT_EQ(out, q.out) << q.op << " " << q.value;
  }
  static DALResult null_out;
  rig.on_core([] {
    DalDeviceHandle* stm = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_STM_CONFIG, &stm), DAL_SUCCESS);
    null_out = DalSTMCfg_Query(stm, STM_QUERY_ENABLED, nullptr);
  });
  EXPECT_EQ(null_out, DAL_ERROR);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
  // Every operation gave the macrocell back locked: a write that does not unlock first
  // is counted.
  rig.on_core([] {
    DALSYSMemObj obj = {};
    const uint32_t v = kdss_map_page(sim::kKdssStmBase, &obj);
    out_dword(v + 0xE8C, in_dword(v + 0xE8C));
  });
  EXPECT_EQ(chip.trace().locked_writes(), 1u);
}

FW_TEST(Kdss, HardwareEventWritesNeedPermissionAndAnAllowedAddress) {
  Rig rig(chip);
  auto body = [](uint32_t a, uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(a),       static_cast<uint8_t>(a >> 8),
                                static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24),
                                static_cast<uint8_t>(v),       static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  };
  EXPECT_EQ(rig.code(0x331, body(0xFC31A010, 0x55)), 0);
  EXPECT_EQ(chip.memory().hw_value(0xFC31A010), 0x55u);
  EXPECT_EQ(rig.code(0x331, body(0xFC321E80, 0)), 3);  // outside the ranges: untouched
  EXPECT_NE(chip.memory().hw_value(0xFC321E80), 0u);
  // The range 0xFC31A000..0xFC31AFFF holds both its ends; a write must be word aligned.
  const struct {
    uint32_t address;
    uint8_t status;
  } edges[] = {{0xFC31A000, 0}, {0xFC31AFFC, 0}, {0xFC319FFC, 3}, {0xFC31B000, 3}, {0xFC31A022, 3}};
  for (const auto& e : edges) {
    const bool modelled = (e.address & ~0xFFFu) == 0xFC31A000;  // the chip has registers on that page only
    if (modelled) chip.memory().hw_set(e.address & ~3u, 0x77);
    EXPECT_EQ(rig.code(0x331, body(e.address, 0x1234)), e.status) << std::hex << e.address;
    if (modelled) {
      EXPECT_EQ(chip.memory().hw_value(e.address & ~3u), e.status ? 0x77u : 0x1234u) << std::hex << e.address;
    }
  }
  chip.memory().hw_set(sim::kDebugPermission0, 1u << 21);
  EXPECT_EQ(rig.code(0x331, body(0xFC31A010, 0x66)), 2);
  chip.memory().hw_set(sim::kDebugPermission0, 0);
  chip.memory().hw_set(sim::kDebugPermission1, 1u << 6);
  EXPECT_EQ(rig.code(0x331, body(0xFC31A010, 0x66)), 2);
  EXPECT_EQ(chip.memory().hw_value(0xFC31A010), 0x55u);
  EXPECT_EQ(rig.ask(0x331, {1, 2, 3})[0], DIAG_BAD_LEN_F);
  // The configured writes, applied through the device.
  chip.memory().hw_set(sim::kDebugPermission1, 0);
  rig.on_core([] {
    DalDeviceHandle* hw = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_HWEVENT_NAME, &hw), DAL_SUCCESS);
    uint8_t status = 9;
    EXPECT_EQ(DalHWEvent_SetRegister(hw, 0xFC31A030, 1, nullptr), DAL_ERROR);
    EXPECT_EQ(DalHWEvent_SetRegister(hw, 0xFC31A030, 0x99, &status), DAL_SUCCESS);
    EXPECT_EQ(status, 0);
    sim::Chip::current().memory().hw_set(0xFC31A000, 0xAB);
    sim::Chip::current().memory().hw_set(0xFC31A004, 0xCD);
    EXPECT_EQ(DalHWEvent_ApplyConfig(hw), DAL_SUCCESS);
  });
  // Both configured words are written, each at its own address of the shared page.
  EXPECT_EQ(chip.memory().hw_value(0xFC31A000), 1u);
  EXPECT_EQ(chip.memory().hw_value(0xFC31A004), 0u);
  EXPECT_EQ(chip.memory().hw_value(0xFC31A030), 0x99u);
}

FW_TEST(Kdss, RamLogOnTheTracePortSendsItsRecordsAsPackets) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x308, {1, 11}), 2);
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  static ULogResult set;
  static ULogHandle log;
  rig.on_core([] {
    ASSERT_EQ(ULogCore_LogCreate(&log, "kdss test", 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS), ULOG_R_OK);
    set = ULogCore_SetTransportToStm(log, 7);
  });
  ASSERT_EQ(set, ULOG_R_OK);
  const size_t from = chip.trace().port_writes().size();
  rig.on_core([] { ULogFront_RealTimePrintf(log, 1, "value %d", 42); });
  auto w = rig.writes_since(from);
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w.front().offset, 0x88u);
  EXPECT_EQ(w.front().value, (11u << 16) + 0x1010 + (7u << 24));
  EXPECT_EQ(w.back().offset, 0xE8u);
}

FW_TEST(Kdss, BootWordEnablesTheDefaultEventsAtStartUp) {
  chip.memory().hw_set(0xFE805728, 0x4B440002);
  Rig rig(chip);
  auto st = rig.ask(0x305);
  EXPECT_EQ(st[0] & 1u, 1u);  // trace on
  EXPECT_EQ(st[2] | st[3] << 8, 1);
  bool start_event = false;
  for (const PortWrite& w : chip.trace().port_writes())
    start_event = start_event || (w.offset == 0x80 && w.value == (17u << 8 | 0x80));
  EXPECT_TRUE(start_event);
  EXPECT_EQ(rig.code(0x30D, {0x34, 0x12, 0, 0}), 0);
  EXPECT_EQ(chip.memory().hw_value(0xFE805728), 0x4B441234u);
}

// The boot configuration word sits at 0x728 into a page chosen by the chip's family
// and version: family 32 below version 2.0 at 0xFC42B000, from 2.0 on at 0xFE805000;
// family 35 below 2.0 at 0xFC42A800, from 2.0 on at 0xFE807800. Other families of
// the description table have no word, and the trace stays off.
struct BootWordCase {
  const char* what;
  uint32_t part, soc_version;  // the revision register's part number, major << 8 | minor
  uint32_t address;            // 0: no boot word
};
const BootWordCase kBootWordCases[] = {
    {"family 32, version 1.255", sim::kChipPartNumber, 0x01FF, 0xFC42B728},
    {"family 32, version 2.0", sim::kChipPartNumber, 0x0200, 0xFE805728},
    {"family 35, version 1.255", 0x0702, 0x01FF, 0xFC42AF28},
    {"family 35, version 2.0", 0x0702, 0x0200, 0xFE807F28},
    {"family 33", 0x0701, 0x0200, 0},
    {"family 36", 0x0703, 0x0200, 0},
};
const BootWordCase* g_boot_word_case;

void BootWordCaseBody(sim::Chip& chip) {
  const BootWordCase& c = *g_boot_word_case;
  chip.memory().hw_set(sim::kChipHwRevision, 1u << 28 | c.part << 12);
  chip.memory().hw_set(sim::kChipSocVersion, c.soc_version);
  // The word is set at every candidate address: only the chosen one may be read. The
  // older pages lie in the shared message RAM; the page of family 35 from 2.0 on is
  // not on this chip model, so the test maps it.
  chip.memory().add_registers("family 35 boot word page", 0xFE807000, 0x1000);
  for (uint32_t a : {0xFC42B728u, 0xFE805728u, 0xFC42AF28u, 0xFE807F28u}) {
    const uint32_t word = a == c.address ? 0x4B440002u : 0u;
    if (chip.memory().find_ram(a))
      std::memcpy(chip.memory().to_host(a, 4), &word, 4);
    else
      chip.memory().hw_set(a, word);
  }
  Rig rig(chip);
  EXPECT_EQ(rig.ask(0x305)[0] & 1u, c.address ? 1u : 0u);  // trace on from the word
}

TEST(Kdss, BootWordAddressFollowsTheChipFamilyAndVersion) {
  for (const BootWordCase& c : kBootWordCases) {
    SCOPED_TRACE(c.what);
    g_boot_word_case = &c;
    sim::testing::run_isolated(BootWordCaseBody);
  }
}

// Command 0x302: start votes "/clk/kdss" once and answers the low-power image's trace
// start (1); stop answers its trace stop (0) and drops the vote; a stop without a
// vote calls nothing.
FW_TEST(Kdss, TraceStartCommandVotesTheClockAroundTheLowPowerImagesTrace) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x302, {0}), 0);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 0u);
  EXPECT_EQ(rig.code(0x302, {1}), 1);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 1u);
  EXPECT_EQ(chip.memory().hw_value(0xFC34C200), 0x2Cu);  // the program-trace unit's trace id
  EXPECT_EQ(rig.code(0x302, {1}), 1);
  EXPECT_EQ(rig.code(0x302, {0}), 0);
  EXPECT_EQ(rig.rpm.state(0, kClk0, 1, kStat), 0u);
  EXPECT_EQ(chip.memory().hw_value(0xFC34C020), 0x77EFu);
  EXPECT_EQ(rig.ask(0x302), (std::vector<uint8_t>{DIAG_BAD_LEN_F, 75, kSsid, 0x02, 0x03}));
}

// A fatal error while the trace clock is voted clears the word at 0x70 of the
// system port's block.
FW_TEST(Kdss, FatalErrorWithTheClockVotedClearsTheCrashWordOfTheSystemPort) {
  Rig rig(chip);
  EXPECT_EQ(rig.code(0x30B, {1, 17, 0, 0, 0}), 2);
  EXPECT_EQ(rig.code(0x306, {1}), 0);
  const size_t from = chip.trace().port_writes().size();
  rig.on_core([] { tracer_event_simple(17); });  // written through the system port
  auto w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 1u);
  const uint32_t system = w[0].port;
  const size_t before_crash = chip.trace().port_writes().size();
  rig.on_core([] { ERR_FATAL_FILE("kdss_test", "test fatal", 0, 0, 0); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "test fatal");
  bool cleared = false;
  const auto& all = chip.trace().port_writes();
  for (size_t i = before_crash; i < all.size(); ++i)
    cleared = cleared || (all[i].port == system && all[i].offset == 0x70 && all[i].width == 4 && all[i].value == 0);
  EXPECT_TRUE(cleared);
}

FW_TEST(Kdss, TraceSinkModesProgramTheControllersAndTheBridge) {
  Rig rig(chip);
  chip.trace().queue_sink_words({0x11, 0x22, 0x33});
  static uint32_t got[8], count;
  rig.on_core([] {
    DalDeviceHandle* tmc = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
    const DalTMCInterface* t = DalTMC_Table(tmc);
    EXPECT_EQ(t->SetMode(tmc, 5), DAL_ERROR);
    EXPECT_EQ(t->SetBuffer(tmc, 0x80001000, 0x4000), DAL_SUCCESS);
    EXPECT_EQ(t->SetMode(tmc, 3), DAL_SUCCESS);
    EXPECT_EQ(t->Enable(tmc), DAL_SUCCESS);
    EXPECT_EQ(t->Read(tmc, got, 8, &count), DAL_SUCCESS);
    EXPECT_EQ(t->Flush(tmc, TMC_FLUSH_STOP | TMC_FLUSH_WAIT), DAL_SUCCESS);
  });
  auto& m = chip.memory();
  EXPECT_EQ(m.hw_value(sim::kKdssTmc1Base + 0x028), 2u);         // hardware FIFO
  EXPECT_EQ(m.hw_value(sim::kKdssTmc1Base + 0x304) & 0xFFFF, 0x33u);  // stop-on-flush cleared again
  EXPECT_EQ(m.hw_value(sim::kKdssTmc1Base + 0x020) & 1u, 1u);
  EXPECT_EQ(m.hw_value(sim::kKdssTmc2Base + 0x020) & 1u, 1u);
  EXPECT_EQ(m.hw_value(sim::kKdssTmc2Base + 0x110) & 0xF00u, 0xF00u);
  EXPECT_EQ(m.hw_value(sim::kKdssReplicatorBase + 0x004), 0xFFu);
  EXPECT_EQ(m.hw_value(sim::kKdssBridgeBase + 0x30) & 0x7u, 0x5u);
  EXPECT_EQ(m.hw_value(sim::kKdssBridgeBase + 0x34), 4096u << 2 | 1u << 1);
  EXPECT_EQ(m.hw_value(sim::kKdssTmc2Base + 0x118), 0x80001000u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(got[2], 0x33u);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
}

// Each sink mode from a known register state: what set-mode disables and programs,
// what enable starts, and that disable stops it all again; then the queries, the
// bridge property and the refusals.
FW_TEST(Kdss, EachTraceSinkModeProgramsItsPathAndDisableStopsIt) {
  Rig rig(chip);
  auto& m = chip.memory();
  const uint32_t t1 = sim::kKdssTmc1Base, t2 = sim::kKdssTmc2Base, rep = sim::kKdssReplicatorBase,
                 br = sim::kKdssBridgeBase;
  constexpr uint32_t kBuf = 0x80002000;
  for (uint32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    m.hw_set(t1 + 0x020, 1);
    m.hw_set(t2 + 0x020, 1);
    m.hw_set(t1 + 0x028, 7);
    m.hw_set(t2 + 0x028, 2);
    m.hw_set(t2 + 0x110, 0xFFFF);
    m.hw_set(t1 + 0x304, 0);
    m.hw_set(rep + 0x004, 0x55);
    m.hw_set(br + 0x30, 0x6);
    m.hw_set(br + 0x34, 0xFFFFFFFFu);
    m.hw_set(br + 0x6C, 0x1234);
    static uint32_t mode_now;
    static DALResult rc[3];
    mode_now = mode;
    rig.on_core([] {
      DalDeviceHandle* tmc = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
      const DalTMCInterface* t = DalTMC_Table(tmc);
      rc[0] = t->SetBuffer(tmc, kBuf, 0x2000);
      rc[1] = t->SetMode(tmc, mode_now);
    });
    const bool second = mode == 1 || mode == 3 || mode == 4;
    EXPECT_EQ(rc[0], DAL_SUCCESS);
    EXPECT_EQ(rc[1], DAL_SUCCESS);
    EXPECT_EQ(m.hw_value(t1 + 0x020) & 1u, 0u);
    EXPECT_EQ(m.hw_value(t2 + 0x020) & 1u, 0u);
    EXPECT_EQ(m.hw_value(t1 + 0x028), mode == 0 ? 0u : 2u);
    EXPECT_EQ(m.hw_value(t2 + 0x028), second ? 0u : 2u);
    EXPECT_EQ(m.hw_value(t2 + 0x110), second ? 0xF82u : 0xFFFFu);  // burst 15, then only 0xF80 kept and 2 set
    EXPECT_EQ(m.hw_value(rep + 0x004), mode == 2 ? 0u : second ? 0xFFu : 0x55u);
    EXPECT_EQ(m.hw_value(br + 0x30), mode == 3 ? 0x1u : 0x2u);
    EXPECT_EQ(m.hw_value(br + 0x34), mode == 3 ? 0xFFFC4003u : 0xFFFFFFFFu);
    EXPECT_EQ(m.hw_value(br + 0x6C), mode == 4 ? kBuf >> 3 : 0u);
    EXPECT_EQ(m.hw_value(t2 + 0x118), kBuf);
    EXPECT_EQ(m.hw_value(t2 + 0x11C), 0u);
    EXPECT_EQ(m.hw_value(t2 + 0x004), 0x2000u / 4);  // the controller counts its buffer in 32-bit words
    m.hw_set(br + 0x6C, 0x99);
    rig.on_core([] {
      DalDeviceHandle* tmc = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
      rc[2] = DalTMC_Table(tmc)->Enable(tmc);
    });
    EXPECT_EQ(rc[2], DAL_SUCCESS);
    EXPECT_EQ(m.hw_value(t1 + 0x304) & ~(1u << 6), 0x33u);
    EXPECT_EQ(m.hw_value(t1 + 0x020) & 1u, 1u);
    EXPECT_EQ(m.hw_value(t2 + 0x020) & 1u, second ? 1u : 0u);
    EXPECT_EQ(m.hw_value(br + 0x30), mode == 3 ? 0x5u : 0x2u);
    EXPECT_EQ(m.hw_value(br + 0x6C), mode == 4 ? kBuf >> 3 : 0x99u);
    rig.on_core([] {
      DalDeviceHandle* tmc = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
      rc[2] = DalTMC_Table(tmc)->Disable(tmc);
    });
    EXPECT_EQ(rc[2], DAL_SUCCESS);
    EXPECT_EQ(m.hw_value(t1 + 0x020) & 1u, 0u);
    EXPECT_EQ(m.hw_value(t2 + 0x020) & 1u, 0u);
    EXPECT_EQ(m.hw_value(br + 0x30) & 0x4u, 0u);
    EXPECT_EQ(m.hw_value(br + 0x6C), 0u);
  }
  m.hw_set(t2 + 0x018, 0x80002468);
  m.hw_set(t1 + 0x02C, 0x77);
  static uint32_t out[4], address, size;
  static DALResult q[8];
  rig.on_core([] {
    DalDeviceHandle* tmc = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
    const DalTMCInterface* t = DalTMC_Table(tmc);
    q[0] = t->Query(tmc, TMC_QUERY_WRITE_POINTER, &out[0]);
    q[1] = t->Query(tmc, TMC_QUERY_LEVEL, &out[1]);
    out[2] = 5;
    q[2] = t->Query(tmc, 2, &out[2]);
    q[3] = t->Query(tmc, TMC_QUERY_LEVEL, nullptr);
    q[4] = t->SetProperty(tmc, 2, 0x80004000);
    q[5] = t->SetProperty(tmc, 3, 0x80008000);
    q[6] = t->GetBuffer(tmc, &address, &size);
    q[7] = t->GetBuffer(tmc, &address, nullptr);
  });
  EXPECT_EQ(std::vector<DALResult>(q, q + 8), (std::vector<DALResult>{DAL_SUCCESS, DAL_SUCCESS, DAL_ERROR, DAL_ERROR,
                                                                      DAL_SUCCESS, DAL_ERROR, DAL_SUCCESS, DAL_ERROR}));
  EXPECT_EQ(out[0], 0x80002468u);
  EXPECT_EQ(out[1], 0x77u);
  EXPECT_EQ(out[2], 5u);
  EXPECT_EQ(m.hw_value(br + 0x6C), 0x80004000u >> 3);
  EXPECT_EQ(address, kBuf);
  EXPECT_EQ(size, 0x2000u);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
  // After a read, and after a flush, a write that does not unlock first finds both
  // controllers locked.
  static uint32_t words[4], count;
  static bool flush;
  for (bool f : {false, true}) {
    flush = f;
    const uint32_t before = chip.trace().locked_writes();
    rig.on_core([] {
      DalDeviceHandle* tmc = nullptr;
      ASSERT_EQ(DAL_StringDeviceAttach(DALDEVICEID_TMC_NAME, &tmc), DAL_SUCCESS);
      if (flush) {
        DalTMC_Table(tmc)->Flush(tmc, TMC_FLUSH_WAIT);
      } else {
        DalTMC_Table(tmc)->Read(tmc, words, 4, &count);
      }
      for (uint32_t base : {sim::kKdssTmc1Base, sim::kKdssTmc2Base}) {
        DALSYSMemObj obj = {};
        const uint32_t v = kdss_map_page(base, &obj);
        out_dword(v + 0x028, in_dword(v + 0x028));
      }
    });
    EXPECT_EQ(chip.trace().locked_writes() - before, 2u) << (f ? "flush" : "read");
  }
  EXPECT_EQ(count, 0u);
}

// Each allocation takes the lowest free port of its block: after the pool's six, the
// next ten are ports 6 to 15; a freed port is the next one handed out.
FW_TEST(Kdss, StimulusPortsAreHandedOutLowestFirst) {
  Rig rig(chip);
  const size_t from = chip.trace().port_writes().size();
  rig.on_core([] {
    DalDeviceHandle* sp = nullptr;
    ASSERT_EQ(DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_TRACE, DAL_STM_TRACE_VERSION, &sp), DAL_SUCCESS);
    std::vector<uint32_t> ports;
    for (int i = 0; i < 10; ++i) {
      uint32_t v = 0;
      ASSERT_EQ(DalSTMTrace_AllocPort(sp, &v, nullptr), DAL_SUCCESS);
      ports.push_back(v);
      out_dword(v, static_cast<uint32_t>(i));
    }
    ASSERT_EQ(DalSTMTrace_FreePort(sp, ports[3]), DAL_SUCCESS);
    uint32_t again = 0;
    ASSERT_EQ(DalSTMTrace_AllocPort(sp, &again, nullptr), DAL_SUCCESS);
    out_dword(again, 99);
    for (uint32_t p : ports)
      if (p != ports[3]) DalSTMTrace_FreePort(sp, p);
    DalSTMTrace_FreePort(sp, again);
  });
  const auto w = rig.writes_since(from);
  ASSERT_EQ(w.size(), 11u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(w[i].port, 6 + i) << i;
    EXPECT_EQ(w[i].offset, 0u) << i;
    EXPECT_EQ(w[i].value, i) << i;
  }
  EXPECT_EQ(w[10].port, 9u);
  EXPECT_EQ(w[10].value, 99u);
}

// Funnel init finds the STM ports off, so it clears every claim another agent left
// on every funnel before it enables the ports under its own claim; enabling a port
// leaves the other ports and the hold time as they were, and every funnel ends locked.
FW_TEST(Kdss, FunnelInitClearsClaimsLeftOnEveryFunnel) {
  constexpr uint32_t kLockStatus = 0xFB4;
  chip.memory().hw_set(sim::kKdssFunnel0Base + KDSS_CLAIM_CLEAR, 0x6);
  chip.memory().hw_set(sim::kKdssFunnel1Base + KDSS_CLAIM_CLEAR, 0x8);
  chip.memory().hw_set(sim::kKdssFunnel0Base, 0x301);  // port 0 on, hold time 3
  Rig rig(chip);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel0Base + KDSS_CLAIM_CLEAR), 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel1Base + KDSS_CLAIM_CLEAR), 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel0Base), 0x301u | 1u << 7);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel1Base) & 0xFF, 1u << 0);
  EXPECT_EQ(chip.memory().read(sim::kKdssFunnel0Base + kLockStatus, 4), 0x3u);
  EXPECT_EQ(chip.memory().read(sim::kKdssFunnel1Base + kLockStatus, 4), 0x3u);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
}

// With the STM ports already on, funnel init leaves the funnels and their claims alone.
FW_TEST(Kdss, FunnelInitKeepsClaimsWhenTheStmPortsAreAlreadyOn) {
  chip.memory().hw_set(sim::kKdssFunnel0Base + KDSS_CLAIM_CLEAR, 0x4);
  chip.memory().hw_set(sim::kKdssFunnel0Base, 1u << 7);
  chip.memory().hw_set(sim::kKdssFunnel1Base, 1u << 0);
  Rig rig(chip);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel0Base + KDSS_CLAIM_CLEAR), 0x4u);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel0Base), 1u << 7);
  EXPECT_EQ(chip.memory().hw_value(sim::kKdssFunnel1Base), 1u << 0);
}

// The funnel driver on the ports "port_stm" names (funnel 0 port 7, funnel 1 port 0):
// disable, status, enable, priority (3 bits a port), refusals, and disabling all.
FW_TEST(Kdss, FunnelPortsOfAPropertySwitchReportAndTakePriorities) {
  Rig rig(chip);
  DALResult r[10] = {};
  uint32_t status[2] = {9, 9};
  uint32_t after_off[2] = {}, after_prio[2] = {}, after_all[2] = {}, after_all_high[2] = {};
  rig.on_core([&] {
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_TFUNNEL, &h), DAL_SUCCESS);
    auto& mem = sim::Chip::current().memory();
    TFunnelControlParam p = {"port_stm", 0};
    r[0] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_ENABLE, &p);
    after_off[0] = mem.hw_value(sim::kKdssFunnel0Base) & 0xFF;
    after_off[1] = mem.hw_value(sim::kKdssFunnel1Base) & 0xFF;
    r[1] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_STATUS, &p);
    status[0] = p.value;
    p.value = 1;
    r[2] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_ENABLE, &p);
    r[3] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_STATUS, &p);
    status[1] = p.value;
    p.value = 5;
    r[4] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_PRIORITY, &p);
    p.value = 2;  // a new priority replaces the old one's bits
    r[9] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_PRIORITY, &p);
    after_prio[0] = mem.hw_value(sim::kKdssFunnel0Base + 4);
    after_prio[1] = mem.hw_value(sim::kKdssFunnel1Base + 4);
    TFunnelControlParam unknown = {"no_such_ports", 1};
    r[5] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_ENABLE, &unknown);
    r[6] = DalTFunnel_ControlPort(h, TFUNNEL_PORT_ENABLE, nullptr);
    r[7] = DalTFunnel_ControlPort(h, 3, &p);
    // Disabling all clears the port bits only: the hold-time bits above them stay.
    mem.hw_set(sim::kKdssFunnel0Base, mem.hw_value(sim::kKdssFunnel0Base) | 0x300u);
    mem.hw_set(sim::kKdssFunnel1Base, mem.hw_value(sim::kKdssFunnel1Base) | 0x500u);
    r[8] = DalTFunnel_DisableAll(h);
    after_all_high[0] = mem.hw_value(sim::kKdssFunnel0Base) & ~0xFFu;
    after_all_high[1] = mem.hw_value(sim::kKdssFunnel1Base) & ~0xFFu;
    after_all[0] = mem.hw_value(sim::kKdssFunnel0Base) & 0xFF;
    after_all[1] = mem.hw_value(sim::kKdssFunnel1Base) & 0xFF;
    DAL_DeviceDetach(h);
  });
  EXPECT_EQ(std::vector<DALResult>(r, r + 10),
            (std::vector<DALResult>{DAL_SUCCESS, DAL_SUCCESS, DAL_SUCCESS, DAL_SUCCESS, DAL_SUCCESS, DAL_ERROR,
                                    DAL_ERROR, DAL_ERROR, DAL_SUCCESS, DAL_SUCCESS}));
  EXPECT_EQ(after_off[0], 0u);
  EXPECT_EQ(after_off[1], 0u);
  EXPECT_EQ(status[0], 0u);
  EXPECT_EQ(status[1], 1u);
  EXPECT_EQ(after_prio[0] >> 21 & 7, 2u);  // port 7
  EXPECT_EQ(after_prio[1] & 7, 2u);        // port 0
  EXPECT_EQ(after_prio[0] & ~(7u << 21), 0u);  // no other port's bits
  EXPECT_EQ(after_prio[1] & ~7u, 0u);
  EXPECT_EQ(after_all[0], 0u);
  EXPECT_EQ(after_all[1], 0u);
  EXPECT_EQ(after_all_high[0], 0x300u);
  EXPECT_EQ(after_all_high[1], 0x500u);
  EXPECT_EQ(chip.trace().locked_writes(), 0u);
  // After a status query, and after disabling all, a write that does not unlock first
  // finds both funnels locked again.
  static bool disable;
  for (bool d : {false, true}) {
    SCOPED_TRACE(d ? "disable all" : "status");
    disable = d;
    const uint32_t before = chip.trace().locked_writes();
    rig.on_core([] {
      DalDeviceHandle* h = nullptr;
      ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_TFUNNEL, &h), DAL_SUCCESS);
      TFunnelControlParam p = {"port_stm", 0};
      if (disable) {
        DalTFunnel_DisableAll(h);
      } else {
        DalTFunnel_ControlPort(h, TFUNNEL_PORT_STATUS, &p);
      }
      for (uint32_t base : {sim::kKdssFunnel0Base, sim::kKdssFunnel1Base}) {
        DALSYSMemObj obj = {};
        const uint32_t v = kdss_map_page(base, &obj);
        out_dword(v, in_dword(v));
      }
      DAL_DeviceDetach(h);
    });
    EXPECT_EQ(chip.trace().locked_writes(), before + 2);
  }
}

}  // namespace
