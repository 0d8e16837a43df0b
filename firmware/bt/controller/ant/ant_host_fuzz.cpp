// Fuzz target: ANT messages on the two ANT ports. The firmware boots once; each
// input's first byte picks the port (bit 0: command or data), the rest are the
// packet's bytes behind a count byte the harness sets, so every input reaches the
// message parser. Afterwards every packet the firmware sent must be one whole ANT
// message (count = length + 2, at most 35 bytes), and the ANT host must still
// answer a capabilities request.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boot_harness.h"
#include "chip.h"

namespace {

constexpr uint64_t kBound = 3 * sim::Clock::kTicksPerSecond;

struct Firmware {
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int ports[2] = {-1, -1};
  Firmware() {
    apps = &boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    ports[0] = apps->open_port("APPS_PYXA_ANT_CMD", 6, 1024);
    ports[1] = apps->open_port("APPS_PYXA_ANT_DATA", 6, 2048);
    chip.run_until_idle();
    (void)drain();
  }
  // Reads both ports; false when a packet is not one whole message.
  bool drain(bool* caps = nullptr) {
    bool ok = true;
    for (int p : ports)
      for (const auto& m : apps->read_packets(p)) {
        if (m.size() < 3 || m[0] != m.size() - 1 || m[1] + 2u != m[0] || m[0] > 35) ok = false;
        if (caps && m.size() >= 3 && m[2] == 0x54) *caps = true;
      }
    return ok;
  }
  bool answers() {
    static const uint8_t kCaps[] = {0x04, 0x02, 0x4D, 0x00, 0x54};
    if (!apps->write_packet(ports[0], kCaps, sizeof kCaps)) return false;
    bool seen = false;
    chip.run_until([&] { (void)drain(&seen); return seen; }, kBound);
    return seen;
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 200) return 0;
  Firmware& fw = firmware();
  const int port = data[0] & 1;
  std::vector<uint8_t> pkt(data, data + size);
  pkt[0] = static_cast<uint8_t>(size - 1);
  // Reset (0x4A) is allowed: it only restarts ANT.
  if (!fw.apps->write_packet(fw.ports[port], pkt.data(), static_cast<uint32_t>(pkt.size()))) return 0;
  bool whole = true;
  fw.chip.run_until([&] { whole = fw.drain() && whole; return false; }, kBound / 3);
  whole = fw.drain() && whole;
  if (fw.chip.core().halted()) {
    std::fprintf(stderr, "firmware halted: %s\n", fw.chip.halt().message.c_str());
    std::abort();
  }
  if (!whole) {
    std::fprintf(stderr, "a packet to the host is not one whole ANT message\n");
    std::abort();
  }
  if (!fw.answers()) {
    std::fprintf(stderr, "the ANT host interface stopped answering\n");
    std::abort();
  }
  return 0;
}
