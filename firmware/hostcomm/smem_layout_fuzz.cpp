// Fuzzes the shared-memory layout the application processor writes before it
// releases this processor's reset: the target information, the heap information,
// the allocation table, the table of contents, the partitions and the fixed items.
// Every input is a boot of its own, on a copy of a chip with the image loaded (the
// chip server's snapshots).
//
// Input: operations of 7 bytes: a selector, a 16-bit position and a 32-bit value,
// applied to the laid-out block. The selector's bits 0-2 pick the record (target
// information, heap information, allocation table, table of contents, the headers of
// the partitions shared with the application processor and with the resource-power
// processor, the fixed items, a cached item header at the top of the latter); the
// position counts words in it; bit 3 writes the value's low byte only; bit 4 takes,
// instead of the value, the one of a table of edge values (kEdges) it picks. Free space is
// left as laid out (zero): it is no record, and a new item's bytes are the layout's.
//
// What must hold: the boot ends running or halted on a named fatal error (or on one
// of the chip's own two stops, see below), nothing crashes the host, and a firmware
// that runs answers a diag request once the application processor opened the diag
// ports (when the layout left it room for them and both sides opened them).
#include "hostcomm_fuzz_support.h"

namespace {

using sim::smem::st32;

constexpr size_t kOpBytes = 7;
constexpr size_t kMaxOps = 24;

// Where the application processor's layout puts things.
constexpr uint32_t kToc = sim::kSharedMemSize - 4096;
constexpr uint32_t kPart0 = 0x80000;
constexpr uint32_t kPart0Size = 0xc0000;
// The chip's own stop: a block the target information places partly outside the
// chip's RAM. Items in the secondary region (the resource-power processor's
// message RAM) are held to its 16 KB.
constexpr uint32_t kSecondaryBase = sim::smem::kSecondaryBase;

// Values at the edges of the block and of its records, for selector bit 4.
constexpr uint32_t kEdges[] = {0,          4,           16,          32,         sim::smem::kFixedEnd,
                               0x1000,     kPart0,      kPart0 + kPart0Size, kToc,       sim::kSharedMemSize - 8,
                               sim::kSharedMemSize,     sim::kSharedMemSize + 4096, 0x7FFFFFFFu,
                               0x80000000u, 0xFFFFF000u, 0xFFFFFFF0u, 0xFFFFFFFFu, kSecondaryBase};

const uint8_t* g_input = nullptr;
size_t g_size = 0;
uint32_t g_block_base = 0;

void damage(sim::Chip& chip, sim::SmemPeer&) {
  uint8_t* b = static_cast<uint8_t*>(chip.memory().to_host(sim::kSharedMemBase, sim::kSharedMemSize));
  uint8_t* info = static_cast<uint8_t*>(chip.memory().to_host(sim::smem::kTargInfo, 16));
  struct Region {
    uint8_t* at;
    uint32_t words;
  };
  const Region regions[] = {
      {info, 4},
      {b + sim::smem::kHeapInfo, 4},
      {b + sim::smem::kAllocTable, sim::smem::kNumItems * sim::smem::kEntryBytes / 4},
      {b + kToc, 1024},
      {b + kPart0, sim::smem::kPartHeader / 4},
      {b + kToc + 32 + 48, 12},  // where a second partition would be listed
      {b, sim::smem::kFixedEnd / 4},
      {b + kPart0 + kPart0Size - 32, 8},  // where a cached item's header would be
  };
  for (size_t at = 0; at + kOpBytes <= g_size && at / kOpBytes < kMaxOps; at += kOpBytes) {
    const uint8_t sel = g_input[at];
    const uint32_t pos = sim::smem::ld16(g_input + at + 1);
    uint32_t value = sim::smem::ld32(g_input + at + 3);
    if (sel & 16) value = kEdges[value % (sizeof kEdges / sizeof kEdges[0])];
    const Region& r = regions[sel & 7];
    uint8_t* word = r.at + (pos % r.words) * 4;
    if (sel & 8) {
      word[0] = static_cast<uint8_t>(value);
    } else {
      st32(word, value);
    }
  }
  g_block_base = sim::smem::ld32(info + 8);
}

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  g_input = data;
  g_size = size;
  const std::string failure = hostcomm_fuzz::boot_scene(chip, damage, false);
  if (!chip.core().halted()) {
    // The firmware may refuse a record the application processor still uses (a
    // partition that does not fit, say): then the two sides never meet on the diag
    // ports, and there is nothing to ask. Once they do, diag must answer.
    if (failure.empty() || failure == hostcomm_fuzz::kNoRoomForPorts || failure == hostcomm_fuzz::kPortsClosed)
      return {sim::fuzzing::Verdict::Fresh, ""};
    return {sim::fuzzing::Verdict::Failed, failure};
  }
  const sim::HaltInfo& h = chip.halt();
  if (h.file != "sim") return {sim::fuzzing::Verdict::Fresh, ""};
  if (h.args[0] == g_block_base) return {sim::fuzzing::Verdict::Fresh, ""};
  return hostcomm_fuzz::halted(chip, false);
}

// The boot happens in `run`, once the input is known.
sim::fuzzing::ChipServer& server() {
  static sim::fuzzing::ChipServer s([](sim::Chip&) { return std::string(); }, run, /*snapshot=*/true);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  server().test_one(data, size);
  return 0;
}
