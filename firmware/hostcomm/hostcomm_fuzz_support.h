// The scene the firmware's fuzz targets share: a fully booted firmware with every
// port it opens held open by the application processor (the diag ports, "sys_mon",
// a packet and a streaming loopback port), the probes that show the firmware still
// answers, and the reader of the targets' input records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "fuzz_chip_server.h"
#include "peer_smem.h"
#include "peer_smem_layout.h"
#include "smd.h"

// The firmware's fuzz targets are built with the diag host and the peers of sim/.
namespace hostcomm_fuzz {

constexpr uint64_t kStep = sim::Clock::kTicksPerSecond / 1000;  // 1 ms
constexpr uint32_t kMaxPacket = 8192;
constexpr uint32_t kLoopFifo = 2048;
constexpr uint32_t kStreamFifo = 1024;
constexpr uint32_t kSysMonFifo = 1024;

// One record of an input: a tag byte, a little-endian 16-bit length (cut to what is
// left) and that many bytes.
struct Record {
  uint8_t tag;
  const uint8_t* data;
  uint32_t size;
};
inline std::vector<Record> records(const uint8_t* data, size_t size, size_t max_records = 64) {
  std::vector<Record> out;
  size_t at = 0;
  while (at + 3 <= size && out.size() < max_records) {
    uint32_t len = static_cast<uint32_t>(data[at + 1] | data[at + 2] << 8);
    len = static_cast<uint32_t>(std::min<size_t>(len, size - at - 3));
    out.push_back({data[at], data + at + 3, len});
    at += 3 + len;
  }
  return out;
}

// A mode message (type 3, 36 bytes) may set a transmit pause of any length, and
// the diag task sleeps through each pause it asked for, serving nothing meanwhile.
// That is the host's own choice, not a fault, so the targets hold the pauses of the
// control messages they send to kMaxPauseMs, and the probes can still wait briefly.
constexpr uint32_t kMaxPauseMs = 20;
inline std::vector<uint8_t> with_short_pauses(const uint8_t* bytes, uint32_t len) {
  std::vector<uint8_t> m(bytes, bytes + len);
  for (uint32_t at = 0; len - at >= 8;) {
    const uint32_t type = sim::smem::ld32(&m[at]), size = sim::smem::ld32(&m[at + 4]);
    if (size > len - at - 8) break;
    if (type == 3 && size == 36 && sim::smem::ld32(&m[at + 8 + 24]) > kMaxPauseMs)
      sim::smem::st32(&m[at + 8 + 24], kMaxPauseMs);
    at += 8 + size;
  }
  return m;
}

struct Scene {
  Scene(sim::Chip& c, sim::SmemPeer& a) : chip(c), apps(a) {}
  sim::Chip& chip;
  sim::SmemPeer& apps;
  int ctrl = -1, data = -1, sys = -1, loop = -1, stream = -1;
  sim::DiagHost diag;
  std::vector<std::vector<uint8_t>> sys_rx, loop_rx;
  // The host reads only the diag ports (the others' headers may hold anything).
  bool diag_only = false;

  // Takes everything the firmware wrote on the ports.
  void drain() {
    for (const auto& p : apps.read_packets(data)) diag.Feed(p.data(), p.size());
    apps.read_packets(ctrl);
    if (!diag_only) {
      for (auto& p : apps.read_packets(sys)) sys_rx.push_back(std::move(p));
      for (auto& p : apps.read_packets(loop)) loop_rx.push_back(std::move(p));
      apps.read_packets(stream);
    }
    // Only the last few matter to the probes.
    if (diag.responses.size() > 64) diag.responses.erase(diag.responses.begin(), diag.responses.end() - 8);
    diag.messages.clear();
    diag.logs.clear();
    diag.events.clear();
    diag.frames.clear();
    if (sys_rx.size() > 64) sys_rx.erase(sys_rx.begin(), sys_rx.end() - 8);
    if (loop_rx.size() > 64) loop_rx.erase(loop_rx.begin(), loop_rx.end() - 8);
  }
  // Runs the firmware 1 ms at a time until `done`, a halt or the bound.
  bool run_until(const std::function<bool()>& done, int steps = 200) {
    for (int i = 0; i < steps; i++) {
      if (done()) return true;
      chip.run_for(kStep);
      drain();
      if (chip.core().halted()) return false;
    }
    return done();
  }
  void run(int steps) {
    run_until([] { return false; }, steps);
  }

  // One packet of `len` bytes on `port`; what a packet FIFO cannot hold goes in as a
  // header claiming `len`, then its bytes as the firmware makes room. `raw` sends the
  // bytes as they are (a header of the input's own). False when the firmware stopped
  // taking bytes off the port: they did not all fit within the bound.
  bool send(int port, const uint8_t* bytes, uint32_t len, bool raw = false) {
    if (!raw && port != stream && apps.write_packet(port, bytes, len)) return true;
    std::vector<uint8_t> all;
    if (!raw && port != stream) {
      all.assign(sim::smem::kPacketHeader, 0);
      sim::smem::st32(all.data(), len);
    }
    all.insert(all.end(), bytes, bytes + len);
    uint32_t sent = 0;
    return run_until([&] {
      sent += apps.write_raw(port, all.data() + sent, static_cast<uint32_t>(all.size()) - sent);
      return sent == all.size();
    });
  }
  bool send(int port, const std::vector<uint8_t>& bytes) {
    return send(port, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string name_of(int port) const {
    return port == ctrl ? "APPS_PYXA_CTRL" : port == data ? "APPS_PYXA_DATA" : port == sys ? "sys_mon"
           : port == loop ? "LOOP_PKT" : "LOOP_STREAM";
  }

  // The diag host sets its mode and message mask again (an input may have changed
  // them) and sends a request no table registers: the firmware answers it with the
  // bad-command code and the request's bytes.
  bool diag_answers() {
    send(ctrl, sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000));
    send(ctrl, sim::DiagHost::MsgMaskAll(1, 0, 100, 0x1f));
    // An input may have chosen another framing: versioned frames through the feature
    // mask, or HDLC off (18/95). The host asks for plain HDLC again.
    send(ctrl, sim::DiagHost::CtrlMessage(8, {1, 0, 0, 0, 0x03}));
    send(data, std::vector<uint8_t>{75, 18, 95, 0, 0, 0, 0, 0});
    run(5);
    diag.responses.clear();
    const std::vector<uint8_t> probe = {0xfa, 0x5a, 0xa5};
    const std::vector<uint8_t> answer = {19, 0xfa, 0x5a, 0xa5};
    send(data, probe);
    // Up to 2 s: answers to what the input queued (and their pacing) come first.
    return run_until([&] {
      return std::find(diag.responses.begin(), diag.responses.end(), answer) != diag.responses.end();
    }, 2000);
  }
  // "sys_mon" echoes a restart notification once the modules acknowledged it.
  bool sys_mon_answers() {
    sys_rx.clear();
    const std::string restart = "ssr:modem:after_powerup";
    send(sys, reinterpret_cast<const uint8_t*>(restart.data()), static_cast<uint32_t>(restart.size()));
    return run_until([&] {
      for (const auto& p : sys_rx)
        if (std::string(p.begin(), p.end()).rfind(restart, 0) == 0) return true;
      return false;
    });
  }
  // The packet loopback port echoes a packet.
  bool loopback_echoes() {
    loop_rx.clear();
    const std::vector<uint8_t> probe = {'e', 'c', 'h', 'o', 0, 1, 2, 3};
    send(loop, probe);
    return run_until([&] {
      return std::find(loop_rx.begin(), loop_rx.end(), probe) != loop_rx.end();
    });
  }
};

// The scene of the running chip's child (one per process).
inline Scene*& scene() {
  static Scene* s = nullptr;
  return s;
}

// The application processor found no room in the layout for a port it opens.
constexpr const char* kNoRoomForPorts = "the application processor could not lay out its ports";
// The ports were laid out, but did not open on both sides.
constexpr const char* kPortsClosed = "the ports did not open";

// Boots the whole firmware after the application processor laid out shared memory
// (and `before_reset` changed it). With `all_ports`, starts two loopback servers and
// opens every port, else opens the diag ports only. Returns why that failed, "" when
// the scene stands; after a halt the chip tells which.
inline std::string boot_scene(sim::Chip& chip,
                              const std::function<void(sim::Chip&, sim::SmemPeer&)>& before_reset = {},
                              bool all_ports = true) {
  power_register_drivers();
  boot_harness::load_image(chip);
  sim::SmemPeer& apps = boot_harness::bring_up_shared_memory(chip);
  apps.set_version(110, 1);  // the loopback servers' version
  apps.create_loopback_table(2);
  if (before_reset) before_reset(chip, apps);
  chip.boot(boot_harness::reset_entry);
  boot_harness::run_boot(chip);
  if (chip.core().halted()) return "halted on \"" + chip.core().halt_info().message + "\"";
  auto* s = new Scene(chip, apps);
  scene() = s;
  s->ctrl = apps.open_port("APPS_PYXA_CTRL", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
  s->data = apps.open_port("APPS_PYXA_DATA", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
  std::vector<int> opened = {s->ctrl, s->data};
  if (all_ports) {
    apps.loopback_request(0, 1, "LOOP_PKT", SMD_APPS_PYXA, kLoopFifo, 2, 1);
    apps.loopback_request(1, 1, "LOOP_STREAM", SMD_APPS_PYXA, kStreamFifo, 1, 1);
    boot_harness::run_boot(chip, 10 * kStep);
    if (apps.loopback_response(0) != 1 || apps.loopback_response(1) != 1)
      return "the loopback servers refused their ports";
    s->sys = apps.open_port("sys_mon", SMD_APPS_PYXA, kSysMonFifo);
    s->loop = apps.open_port("LOOP_PKT", SMD_APPS_PYXA, kLoopFifo);
    s->stream = apps.open_port("LOOP_STREAM", SMD_APPS_PYXA, kStreamFifo, true);
    opened.insert(opened.end(), {s->sys, s->loop, s->stream});
  } else {
    s->diag_only = true;
  }
  for (int p : opened)
    if (p < 0) return kNoRoomForPorts;
  if (!s->run_until([&] {
        for (int p : opened)
          if (!apps.port_open(p)) return false;
        return true;
      }))
    return chip.core().halted() ? "halted" : kPortsClosed;
  if (!s->diag_answers()) return chip.core().halted() ? "halted" : "diag did not answer after the boot";
  return "";
}

// A halt after an input: a named fatal is an outcome to restart from; anything the
// chip itself stopped on is a finding.
inline sim::fuzzing::Result halted(sim::Chip& chip, bool fatal_allowed) {
  const sim::HaltInfo& h = chip.halt();
  if (fatal_allowed && h.file != "sim") return {sim::fuzzing::Verdict::Fresh, ""};
  return {sim::fuzzing::Verdict::Failed,
          "the firmware halted on \"" + h.message + "\" (" + h.file + ":" + std::to_string(h.line) + ")"};
}

// A port the firmware stopped reading (its FIFO stayed full for the bound).
inline sim::fuzzing::Result not_taken(Scene& s, int port) {
  if (s.chip.core().halted()) return halted(s.chip, false);
  return {sim::fuzzing::Verdict::Failed, "the firmware stopped taking packets off \"" + s.name_of(port) + "\""};
}

// What must hold after an input that leaves the firmware running: it has not halted
// and diag answers a request; with `ports`, "sys_mon" and the loopback port answer too.
inline sim::fuzzing::Result still_answers(Scene& s, bool ports) {
  s.run(3);
  if (s.chip.core().halted()) return halted(s.chip, false);
  if (!s.diag_answers()) return {sim::fuzzing::Verdict::Failed, "diag does not answer a request"};
  if (ports && !s.sys_mon_answers()) return {sim::fuzzing::Verdict::Failed, "\"sys_mon\" does not answer"};
  if (ports && !s.loopback_echoes()) return {sim::fuzzing::Verdict::Failed, "the loopback port does not echo"};
  return {};
}

// Runs one input on the program's chip server, whose chips boot the whole scene.
inline void test_on_scene(const sim::fuzzing::ChipServer::Run& run, const uint8_t* data, size_t size,
                          bool snapshot = false) {
  static sim::fuzzing::ChipServer server([](sim::Chip& chip) { return boot_scene(chip); }, run, snapshot);
  server.test_one(data, size);
}

}  // namespace hostcomm_fuzz
