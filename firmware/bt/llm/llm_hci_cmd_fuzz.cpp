// Fuzz target: the link manager's HCI command decoder. The firmware boots once;
// each input is one command (opcode, then parameters; the length byte is set to
// what follows, so the transport passes it on). Every command that reaches the
// link manager must be answered exactly once, and the core must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "llm_fuzz_support.h"

namespace {

constexpr uint64_t kBound = sim::Clock::kTicksPerSecond;

using llm_fuzz::Firmware;
using llm_fuzz::firmware;

// Commands the host interface answers itself or that change what later commands
// mean (reset, flow control, host buffers, loopback), and the vendor commands.
bool for_the_link_manager(uint16_t opcode) {
  switch (opcode) {
    case 0x0C03:
    case 0x0C31:
    case 0x0C33:
    case 0x0C35:
    case 0x1801:
    case 0x1802: return false;
    default: return opcode >> 10 != 0x3F;
  }
}

// The replies (Command Status or Complete) to `opcode` among the events.
size_t replies(const std::vector<std::vector<uint8_t>>& events, uint16_t opcode) {
  size_t n = 0;
  for (const auto& e : events) {
    if (e.size() >= 6 && e[0] == 0x0F && (e[4] | e[5] << 8) == opcode) ++n;
    if (e.size() >= 5 && e[0] == 0x0E && (e[3] | e[4] << 8) == opcode) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + 255) return 0;
  uint16_t opcode = static_cast<uint16_t>(data[0] | data[1] << 8);
  if (!for_the_link_manager(opcode)) return 0;
  Firmware& fw = firmware();
  std::vector<uint8_t> pkt(data, data + 2);
  pkt.push_back(static_cast<uint8_t>(size - 2));
  pkt.insert(pkt.end(), data + 2, data + size);
  if (!fw.apps->write_packet(fw.cmd, pkt.data(), static_cast<uint32_t>(pkt.size()))) return 0;
  std::vector<std::vector<uint8_t>> events;
  fw.chip.run_until(
      [&] {
        for (auto& e : fw.apps->read_packets(fw.cmd)) events.push_back(std::move(e));
        return replies(events, opcode) > 0;
      },
      kBound);
  fw.chip.run_until_idle();
  for (auto& e : fw.apps->read_packets(fw.cmd)) events.push_back(std::move(e));
  fw.check_running();
  if (replies(events, opcode) != 1) {
    std::fprintf(stderr, "command 0x%04x answered %zu times\n", opcode, replies(events, opcode));
    std::abort();
  }
  return 0;
}
