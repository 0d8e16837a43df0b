// Runs a scenario on the simulated core with the low-power image copied to CMEM and
// its pool set up (0x600 bytes), without the main image.
#pragma once

#include <cstring>
#include <ostream>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "chip_kdss.h"
#include "ubsp.h"

namespace ubsp_test {

inline void (*&scenario())() {
  static void (*body)() = nullptr;
  return body;
}

inline void boot(sim::Chip& chip, void (*body)()) {
  scenario() = body;
  std::memcpy(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    scenario()();
  });
}

// The image's trace events as the trace sink receives them: with record 0's trace base
// at the stimulus ports, an event without words is one write of its id at 0x80; one with
// words writes its header at 0x88, then its id and its words at 0x98.
struct TraceEvent {
  uint32_t id;
  std::vector<uint32_t> words;
  bool operator==(const TraceEvent& o) const { return id == o.id && words == o.words; }
};
inline void PrintTo(const TraceEvent& e, std::ostream* os) {
  *os << "{0x" << std::hex << e.id;
  for (uint32_t w : e.words) *os << ", 0x" << w;
  *os << std::dec << "}";
}

inline void trace_to_ports() {
  out_dword(ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS) + 8, sim::kKdssStimulusBase);
}

inline std::vector<TraceEvent> trace_events(sim::Chip& chip) {
  std::vector<TraceEvent> out;
  bool open = false, have_id = false;
  for (const sim::TraceBlocks::PortWrite& w : chip.trace().port_writes()) {
    if (w.port != 0) continue;
    if (w.offset == 0x80) {
      out.push_back({w.value >> 8, {}});
      open = false;
    } else if (w.offset == 0x88 && w.value == 0x1021010) {
      open = true;
      have_id = false;
    } else if (w.offset == 0x98 && open) {
      if (!have_id) {
        out.push_back({w.value, {}});
        have_id = true;
      } else {
        out.back().words.push_back(w.value);
      }
    }
  }
  return out;
}

}  // namespace ubsp_test
