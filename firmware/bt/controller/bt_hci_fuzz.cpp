// Fuzz target: outside input on the Bluetooth ports. The firmware boots once; each
// input's first byte picks the port (HCI commands with the vendor and
// configuration-item commands, ACL data, ANT commands, ANT data), the rest is one
// packet as the host would write it (none: an empty packet). After every input the
// firmware must still be running, still answer Read Loopback Mode, and have taken
// everything off every port.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boot_harness.h"
#include "chip.h"

namespace {

constexpr uint64_t kBound = 3 * sim::Clock::kTicksPerSecond;

struct Firmware {
  static constexpr uint32_t kFifo[4] = {8192, 8192, 1024, 2048};
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int ports[4] = {-1, -1, -1, -1};
  Firmware() {
    apps = &boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    static const char* kNames[4] = {"APPS_PYXA_BT_CMD", "APPS_PYXA_BT_ACL", "APPS_PYXA_ANT_CMD",
                                    "APPS_PYXA_ANT_DATA"};
    for (int i = 0; i < 4; ++i) ports[i] = apps->open_port(kNames[i], 6, kFifo[i]);
    chip.run_until_idle();
    drain();
  }
  void drain() {
    for (int p : ports) (void)apps->read_packets(p);
  }
  bool answers() {
    static const uint8_t kReadLoopback[] = {0x01, 0x18, 0x00};
    if (!apps->write_packet(ports[0], kReadLoopback, sizeof kReadLoopback)) return false;
    bool seen = false;
    chip.run_until(
        [&] {
          for (const auto& e : apps->read_packets(ports[0]))
            if (e.size() >= 5 && e[0] == 0x0E && e[3] == 0x01 && e[4] == 0x18) seen = true;
          return seen;
        },
        kBound);
    return seen;
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

// The host's debug tools may stop the firmware on purpose (0xFFFF sub 11, bit 7).
bool asks_for_crash(const uint8_t* p, size_t n) {
  if (n < 5 || p[0] != 0xFF || p[1] != 0xFF || n != 3u + p[2] || p[2] < 2) return false;
  uint8_t sub = p[3] >= 0xF0 ? p[3] & 0x0F : p[3];
  return sub == 11 && (p[4] & 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Firmware& fw = firmware();
  int port = data[0] & 3;
  const uint8_t* pkt = data + 1;
  size_t n = size - 1;
  if (n > 1000) return 0;  // an empty packet is a packet like any other
  if (port == 0 && asks_for_crash(pkt, n)) return 0;
  if (!fw.apps->write_packet(fw.ports[port], pkt, static_cast<uint32_t>(n))) return 0;
  fw.chip.run_until([&] { fw.drain(); return false; }, kBound / 3);
  fw.drain();
  if (fw.chip.core().halted()) {
    std::fprintf(stderr, "firmware halted: %s\n", fw.chip.halt().message.c_str());
    std::abort();
  }
  if (!fw.answers()) {
    std::fprintf(stderr, "firmware stopped answering\n");
    std::abort();
  }
  // Every port's reader took everything, the fuzzed packet included.
  for (int i = 0; i < 4; ++i)
    if (fw.apps->room(fw.ports[i]) != Firmware::kFifo[i] - 4 - 20) {
      std::fprintf(stderr, "port %d holds data its reader never took\n", i);
      std::abort();
    }
  return 0;
}
