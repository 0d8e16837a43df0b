// Test support for the FM radio: boots the whole image (the "tmc" task starts FM
// as the fifth radio module) with the diag host, opens the host's end of "APPS_FM"
// through the application processor's peer, and encodes and decodes FM HCI
// packets from their wire layout. Included by tests only; each FW_TEST runs in
// its own process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag_test_support.h"

namespace fm_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kEdge = 6;
constexpr uint32_t kFifo = 8192;

// {u16 opcode, u8 parameter length, parameters}.
inline Bytes command(uint16_t opcode, const Bytes& params = {}) {
  Bytes c = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
             static_cast<uint8_t>(params.size())};
  c.insert(c.end(), params.begin(), params.end());
  return c;
}

inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> 8 * i));
}
inline Bytes u32(uint32_t v) {
  Bytes b;
  put32(b, v);
  return b;
}
inline uint32_t get32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Command Complete: 0x0F, n, 1, opcode (2), status, return parameters.
inline bool is_complete(const Bytes& e, uint16_t opcode) {
  return e.size() >= 6 && e[0] == 0x0F && e[1] == e.size() - 2 && e[2] == 1 &&
         (e[3] | e[4] << 8) == opcode;
}
// Command Status: 0x10, 4, status, 1, opcode (2).
inline bool is_status(const Bytes& e, uint16_t opcode) {
  return e.size() == 6 && e[0] == 0x10 && e[1] == 4 && e[3] == 1 && (e[4] | e[5] << 8) == opcode;
}
inline uint16_t reply_opcode(const Bytes& e) {
  if (e.size() < 6) return 0;
  return static_cast<uint16_t>(e[0] == 0x10 ? e[4] | e[5] << 8 : e[3] | e[4] << 8);
}

// The firmware booted, the diag host connected with all messages on, and the host's
// end of "APPS_FM" open.
struct Rig {
  explicit Rig(sim::Chip& c) : chip(c), apps(diag_test::boot(c)), diag(c) {
    diag.connect();
    diag.enable_messages();
    port = apps.open_port("APPS_FM", kEdge, kFifo);
    diag.pump();
  }
  // Lets the firmware run after the host acted: until only its periodic work is
  // left, or, once `bounded_ms` is set, for that much virtual time. A receiver
  // that is on needs the bound: its signal task logs every 95 ms, and that diag
  // output is outside activity to the run, which then never ends on its own.
  void settle() {
    if (bounded_ms) run_ms(bounded_ms);
    else diag.pump();
  }
  // Runs `ms` of virtual time, collecting the diag output every 10 ms.
  void run_ms(uint64_t ms) {
    constexpr uint64_t kSlice = 10;
    for (uint64_t done = 0; done < ms; done += kSlice) {
      if (chip.run_for(ticks_ms(std::min(kSlice, ms - done))) == sim::Core::Stop::Halted) return;
      diag.collect();
    }
  }
  // Runs until `reached` holds (checked whenever every task waits) or `max_ms`
  // have passed; true when reached.
  bool run_until(const std::function<bool()>& reached, uint64_t max_ms) {
    const uint64_t end = chip.clock().now() + ticks_ms(max_ms);
    while (!reached() && chip.clock().now() < end) {
      uint64_t left = end - chip.clock().now();
      if (chip.run_until(reached, std::min(left, ticks_ms(10))) == sim::Core::Stop::Halted) return false;
      diag.collect();
    }
    return reached();
  }
  // Until the firmware wrote something on "APPS_FM".
  bool run_until_reply(uint64_t max_ms) {
    return run_until([this] { return apps.bytes_available(port) > 0; }, max_ms);
  }
  static uint64_t ticks_ms(uint64_t ms) { return ms * (sim::Clock::kTicksPerSecond / 1000); }
  uint64_t now_ms() const { return chip.clock().now() / (sim::Clock::kTicksPerSecond / 1000); }

  // Writes one packet and lets the firmware answer.
  void write(const Bytes& packet) {
    apps.write_packet(port, packet.data(), static_cast<uint32_t>(packet.size()));
    settle();
  }
  // Writes one packet without running the firmware.
  void post(const Bytes& packet) { apps.write_packet(port, packet.data(), static_cast<uint32_t>(packet.size())); }
  // Writes packets back to back before the firmware runs.
  void write_all(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets) apps.write_packet(port, p.data(), static_cast<uint32_t>(p.size()));
    settle();
  }
  std::vector<Bytes> read() {
    std::vector<Bytes> got = apps.read_packets(port);
    if (bounded_ms) diag.collect();
    else diag.pump();
    return got;
  }
  // One command and every packet it brought back.
  std::vector<Bytes> exchange(const Bytes& cmd) {
    write(cmd);
    return read();
  }
  // One command answered by exactly one Command Complete; empty otherwise.
  Bytes complete(const Bytes& cmd) {
    uint16_t opcode = static_cast<uint16_t>(cmd[0] | cmd[1] << 8);
    std::vector<Bytes> got = exchange(cmd);
    if (got.size() != 1 || !is_complete(got[0], opcode)) return {};
    return got[0];
  }
  // How many diag messages carry `text`.
  size_t messages(const std::string& text) const {
    size_t n = 0;
    for (const sim::DiagMessage& m : diag.decoder.messages) n += m.text.find(text) != std::string::npos;
    return n;
  }
  std::vector<Bytes> logs(uint16_t code) const {
    std::vector<Bytes> out;
    for (const sim::DiagLog& l : diag.decoder.logs)
      if (l.code == code) out.push_back(l.payload);
    return out;
  }
  void enable_all_logs() { diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, Bytes(258, 0xFF))); }
  // Runs `work` on the core, in the test component task.
  void on_core(std::function<void()> work) {
    if (!bounded_ms) return diag.component(std::move(work));
    bool done = false;
    diag_test::component_work() = [&done, work = std::move(work)] {
      work();
      done = true;
    };
    chip.interrupts().pulse(diag_test::kComponentLine);
    run_until([&done] { return done; }, bounded_ms);
    diag_test::component_work() = nullptr;
  }

  sim::Chip& chip;
  sim::SmemPeer& apps;
  diag_test::Host diag;
  int port = -1;
  uint64_t bounded_ms = 0;
};

// The first reply to `cmd`'s opcode among what the command brought within `ms`.
inline Bytes reply_to(Rig& rig, const Bytes& cmd, uint64_t ms = 100) {
  uint16_t opcode = static_cast<uint16_t>(cmd[0] | cmd[1] << 8);
  rig.post(cmd);
  rig.run_ms(ms);
  for (const Bytes& p : rig.read())
    if (reply_opcode(p) == opcode) return p;
  return {};
}
// A model station at 98.1 MHz with RDS: PI 0xC201, PTY 10, PS "TESTFM 1", a
// RadioText and the alternative frequencies 87.6, 98.0 and 104.3 MHz.
inline sim::FmStation rds_station() {
  sim::FmStation s;
  s.khz = 98100;
  s.pi = 0xC201;
  s.pty = 10;
  s.ps = "TESTFM 1";
  s.radiotext = "Hello from the chip model";
  s.af_khz = {87600, 98000, 104300};
  return s;
}

// The status of a Command Complete or Command Status; 0xFF without a reply.
inline uint8_t status_of(const Bytes& r) { return r.empty() ? 0xFF : r[0] == 0x10 ? r[2] : r[5]; }

}  // namespace fm_test
