// Test side of the Bluetooth host interface: a small Bluetooth host on the
// application processor's end of the four Bluetooth ports. It writes HCI
// commands, ACL packets and ANT packets, reads what the controller sends, and
// records every HCI packet it exchanges in a btsnoop file (datalink 1002: the H4
// type byte 0x01 command, 0x02 ACL, 0x04 event before each packet). Included by
// tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip.h"
#include "peer_smem.h"

namespace bt_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kEdge = 6;

class BtHost {
 public:
  BtHost(sim::Chip& chip, sim::SmemPeer& apps, const std::string& snoop_path)
      : chip_(chip), apps_(apps), snoop_path_(snoop_path) {
    snoop_ = std::fopen(snoop_path.c_str(), "wb");
    static const uint8_t kHeader[16] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0,
                                        0,   0,   0,   1,   0,   0,   0x03, 0xEA};
    if (snoop_) std::fwrite(kHeader, 1, sizeof kHeader, snoop_);
  }
  // The trace is read while the host lives; BT_KEEP_SNOOP=1 keeps it for a look after the run.
  ~BtHost() {
    if (snoop_) std::fclose(snoop_);
    const char* keep = std::getenv("BT_KEEP_SNOOP");
    if (!snoop_path_.empty() && !(keep && *keep == '1')) std::remove(snoop_path_.c_str());
  }
  BtHost(const BtHost&) = delete;
  BtHost& operator=(const BtHost&) = delete;

  const std::string& snoop_path() const { return snoop_path_; }
  void flush_snoop() {
    if (snoop_) std::fflush(snoop_);
  }

  // Opens the four ports from the host side and lets the controller see them.
  void open() {
    cmd_ = apps_.open_port("APPS_PYXA_BT_CMD", kEdge, 8192);
    acl_ = apps_.open_port("APPS_PYXA_BT_ACL", kEdge, 8192);
    ant_cmd_ = apps_.open_port("APPS_PYXA_ANT_CMD", kEdge, 1024);
    ant_data_ = apps_.open_port("APPS_PYXA_ANT_DATA", kEdge, 2048);
    settle();
  }
  bool ports_open() {
    return apps_.port_open(cmd_) && apps_.port_open(acl_) && apps_.port_open(ant_cmd_) &&
           apps_.port_open(ant_data_);
  }

  // Writes one packet; false when the port has no room for it now.
  bool command(const Bytes& b) { return send(cmd_, 0x01, b); }
  bool acl(const Bytes& b) { return send(acl_, 0x02, b); }
  bool ant_command(const Bytes& b) { return apps_.write_packet(ant_cmd_, b.data(), size(b)); }
  bool ant_data(const Bytes& b) { return apps_.write_packet(ant_data_, b.data(), size(b)); }
  uint32_t ant_data_room() { return apps_.room(ant_data_); }
  // A command left out of the trace (a malformed one the decoders would flag).
  bool command_unrecorded(const Bytes& b) { return apps_.write_packet(cmd_, b.data(), size(b)); }

  // Runs the firmware until only its periodic timers are left, collecting.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      sim::Core::Stop stop = chip_.run_until_idle();
      if (!collect() || stop == sim::Core::Stop::Halted) return;
    }
  }
  // Runs until n events in all have arrived or the bound (ticks) passed.
  bool wait_events(size_t n, uint64_t bound_ticks) {
    chip_.run_until([&] { collect(); return events.size() >= n; }, bound_ticks);
    return events.size() >= n;
  }
  bool wait_acl(size_t n, uint64_t bound_ticks) {
    chip_.run_until([&] { collect(); return acl_in.size() >= n; }, bound_ticks);
    return acl_in.size() >= n;
  }

  // While held, the host does not read its ports.
  void hold(bool on) { hold_ = on; }
  uint32_t room(bool ant_cmd_port = false) { return apps_.room(ant_cmd_port ? ant_cmd_ : cmd_); }
  void close_command_port() { apps_.close_port(cmd_); }

  bool collect() {
    if (hold_ || cmd_ < 0) return false;
    bool got = false;
    for (auto& p : apps_.read_packets(cmd_)) {
      record(0x04, p, true);
      events.push_back(std::move(p));
      got = true;
    }
    for (auto& p : apps_.read_packets(acl_)) {
      record(0x02, p, true);
      acl_in.push_back(std::move(p));
      got = true;
    }
    for (auto& p : apps_.read_packets(ant_cmd_)) {
      ant_events.push_back(std::move(p));
      got = true;
    }
    for (auto& p : apps_.read_packets(ant_data_)) {
      ant_data_in.push_back(std::move(p));
      got = true;
    }
    return got;
  }

  std::vector<Bytes> events;
  std::vector<Bytes> acl_in;
  std::vector<Bytes> ant_events;
  std::vector<Bytes> ant_data_in;

 private:
  static uint32_t size(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

  bool send(int port, uint8_t type, const Bytes& b) {
    if (!apps_.write_packet(port, b.data(), size(b))) return false;
    record(type, b, false);
    return true;
  }

  static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }

  // One btsnoop record: lengths, flags (bit 0 received, bit 1 command or event),
  // drops, and the virtual time in microseconds since year 0.
  void record(uint8_t type, const Bytes& b, bool received) {
    if (!snoop_) return;
    uint8_t hdr[24];
    uint32_t len = size(b) + 1;
    put32(hdr, len);
    put32(hdr + 4, len);
    put32(hdr + 8, (received ? 1u : 0u) | (type == 0x02 ? 0u : 2u));
    put32(hdr + 12, 0);
    uint64_t us = 0x00E03AB44A676000ull + chip_.clock().counter() * 10 / 192 +
                  946684800000000ull;
    put32(hdr + 16, static_cast<uint32_t>(us >> 32));
    put32(hdr + 20, static_cast<uint32_t>(us));
    std::fwrite(hdr, 1, sizeof hdr, snoop_);
    std::fwrite(&type, 1, 1, snoop_);
    std::fwrite(b.data(), 1, b.size(), snoop_);
  }

  sim::Chip& chip_;
  sim::SmemPeer& apps_;
  std::string snoop_path_;
  std::FILE* snoop_ = nullptr;
  int cmd_ = -1, acl_ = -1, ant_cmd_ = -1, ant_data_ = -1;
  bool hold_ = false;
};

// The decoders' view of a btsnoop file: btmon's text, and tshark's fields of
// every event (opcode, status, credit) plus the count of malformed frames.
// A decoder that is not installed fails the test that needs it (the exception ends
// its body with the tool's name) instead of passing on an empty output.
inline std::string run_tool(const std::string& cmd, bool with_stderr = true) {
  const std::string tool = cmd.substr(0, cmd.find(' '));
  static std::set<std::string> found;
  if (!found.count(tool)) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error(tool + " is not installed: the test needs it to judge its trace");
    found.insert(tool);
  }
  std::string out;
  if (std::FILE* p = popen((cmd + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace bt_test
