// Fuzzes what the application processor writes into the channel headers of open
// ports: indices, signals, state words and flags of either half, and the port's
// entry in the channel table, on "sys_mon" and the two loopback ports of a booted
// firmware. A header written that way is state a later input cannot start from, so
// every input runs on a copy of the booted chip (the chip server's snapshots).
//
// Input: operations of 7 bytes: a selector, a 16-bit offset and a 32-bit value. The
// selector's bits 0-1 pick the port (% 3: "sys_mon", packet loopback, streaming
// loopback), bit 2 writes the whole word (else its low byte), bit 3 writes into the
// port's channel-table entry instead of its header, bit 4 then writes an 8-byte
// packet on the port and raises the line, bits 5-7 let the firmware run that many
// milliseconds.
//
// What must hold: the firmware either halts on a named fatal error or still answers
// a diag request; nothing crashes the host.
#include "hostcomm_fuzz_support.h"

namespace {

constexpr size_t kOpBytes = 7;
constexpr size_t kMaxOps = 32;

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  s.diag_only = true;
  const int ports[] = {s.sys, s.loop, s.stream};
  uint8_t* table = s.apps.find_item(sim::smem::kChannelTable);
  if (!table) return {sim::fuzzing::Verdict::Failed, "no channel table after the boot"};
  for (size_t at = 0; at + kOpBytes <= size && at / kOpBytes < kMaxOps; at += kOpBytes) {
    const uint8_t sel = data[at];
    const uint32_t offset = sim::smem::ld16(data + at + 1);
    const uint32_t value = sim::smem::ld32(data + at + 3);
    const int port = ports[(sel & 3) % 3];
    const uint32_t index = s.apps.channel_index(port);
    uint8_t* where;
    uint32_t room;
    if (sel & 8) {
      where = table + index * sim::smem::kChannelEntryBytes;
      room = sim::smem::kChannelEntryBytes;
    } else {
      where = s.apps.find_item(sim::smem::kChannelHeaderBase + index, &room);
      if (!where) return {sim::fuzzing::Verdict::Failed, "an open port without its header"};
    }
    if (sel & 4) {
      room &= ~3u;
      sim::smem::st32(where + (offset % (room / 4)) * 4, value);
    } else {
      where[offset % room] = static_cast<uint8_t>(value);
    }
    if (sel & 16) {
      const uint8_t packet[8] = {'h', 'e', 'a', 'd', 'e', 'r', 0, 1};
      s.apps.write_packet(port, packet, sizeof packet);
      s.apps.interrupt_smd();
    }
    if (sel >> 5) s.run(sel >> 5);
    if (chip.core().halted()) return hostcomm_fuzz::halted(chip, true);
  }
  s.apps.interrupt_smd();
  s.run(5);
  if (chip.core().halted()) return hostcomm_fuzz::halted(chip, true);
  if (!s.diag_answers()) return {sim::fuzzing::Verdict::Failed, "diag does not answer a request"};
  if (chip.core().halted()) return hostcomm_fuzz::halted(chip, true);
  return {sim::fuzzing::Verdict::Fresh, ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcomm_fuzz::test_on_scene(run, data, size, /*snapshot=*/true);
  return 0;
}
