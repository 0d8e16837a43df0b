// The debug-trace blocks: the system trace macrocell (STM) with its stimulus-port
// space, two trace funnels, two trace memory controllers, the replicator between
// them and the bridge block, each a 4 KB component with the common lock-access and
// claim-tag registers. Stimulus-port writes are
// recorded as (port, offset, width, value), as the trace sink would receive them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class AddressSpace;

// Component blocks (the stimulus-port space, STM and funnel addresses are ours).
constexpr uint32_t kKdssBridgeBase = 0xfc302000;
constexpr uint32_t kKdssTmc1Base = 0xfc307000;
constexpr uint32_t kKdssReplicatorBase = 0xfc31c000;
constexpr uint32_t kKdssFunnel0Base = 0xfc31f000;
constexpr uint32_t kKdssFunnel1Base = 0xfc320000;
constexpr uint32_t kKdssStmBase = 0xfc321000;
constexpr uint32_t kKdssTmc2Base = 0xfc322000;
constexpr uint32_t kKdssHwEventMuxBase = 0xfc31a000;  // hardware-event routing registers
constexpr uint32_t kKdssStimulusBase = 0xfa000000;  // 256 bytes per port
constexpr uint32_t kKdssStimulusPorts = 64;
constexpr uint32_t kKdssStmFeatures = 0x00c00000;     // bits 22..23: synchronisation present
// The debug-permission words live in the security-control block (chip_pwr_info.h).
constexpr uint32_t kDebugPermission0 = 0xfc4be024;  // bit 21 set: hardware events refused
constexpr uint32_t kDebugPermission1 = 0xfc4be028;  // bits 4..8: any set refuses them

constexpr uint32_t kKdssUnlockKey = 0xc5acce55;

class TraceBlocks {
 public:
  struct PortWrite {
    uint32_t port;
    uint32_t offset;  // within the port's 256-byte window
    unsigned width;   // bytes
    uint32_t value;
  };

  explicit TraceBlocks(AddressSpace& memory) : memory_(memory) {}
  void build();

  const std::vector<PortWrite>& port_writes() const { return writes_; }
  void clear_port_writes() { writes_.clear(); }
  // Register writes made to a component while its lock was closed.
  uint32_t locked_writes() const { return locked_writes_; }
  // Words the first memory controller gives on its read-data register, then 0xFFFFFFFF.
  void queue_sink_words(const std::vector<uint32_t>& words) { sink_.insert(sink_.end(), words.begin(), words.end()); }
  // Claim tags that never read back (a component another agent holds).
  void set_claim_stuck(uint32_t base, bool stuck);

 private:
  void build_component(uint32_t base);

  AddressSpace& memory_;
  std::vector<PortWrite> writes_;
  std::deque<uint32_t> sink_;
  std::vector<uint32_t> unlocked_;  // component bases currently unlocked
  std::vector<uint32_t> stuck_;
  uint32_t locked_writes_ = 0;
};

}  // namespace sim
