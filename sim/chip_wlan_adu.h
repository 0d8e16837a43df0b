// The WLAN core's address translation unit (sim/chip_wlan_adu.cpp): the UMA entry
// command 0xfb08286c latches the entry and address words into one of 16 entries;
// the default-address slots and the expansion source 0xfb0828f4 are latches a test
// may set; the initialisation-done word 0xfb080e9c reads 1 unless held at 0; the
// error status 0xfb082804 (a write of the value read clears it) raises source 17.
// At a wake-up from power collapse (a test call) it replays the register
// re-initialisation image from its memory.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kAduErrStatus = 0xfb082804;
constexpr uint32_t kAduUmaEntry = 0xfb082864;
constexpr uint32_t kAduUmaAddr = 0xfb082868;
constexpr uint32_t kAduUmaCmd = 0xfb08286c;
constexpr uint32_t kAduExpandSource = 0xfb0828f4;
constexpr uint32_t kAduInitDone = 0xfb080e9c;
constexpr uint32_t kAduErrorSource = 17;
constexpr uint32_t kAduUmaEntries = 16;

class AduModel {
 public:
  explicit AduModel(Chip& chip) : chip_(chip) {}
  void build();
  struct UmaEntry {
    uint32_t entry = 0, address = 0;  // the entry word as written (index in bits 16-23) and the address word
    bool written = false;
  };
  const UmaEntry& uma(uint32_t index) const { return uma_[index % kAduUmaEntries]; }
  // A power collapse loses the entries (chip_wlan_collapse_units.cpp).
  void lose_uma_entries() {
    for (UmaEntry& e : uma_) e = UmaEntry{};
  }
  uint32_t uma_commands() const { return commands_; }
  // Held: the initialisation-done word reads 0 until released.
  void hold_init_done(bool held);
  // Error injection: latches the status bits and raises source 17.
  void inject_error(uint32_t status);

  // The wake-up replay of the image at `base` (at most `max_words` words): word A
  // 0x8.. waits its low 24 bits in 1/120 us (one word); 0xa.. polls the register
  // 0xfb000000 | bits 2-23 until (value >> B[0-4]) & width-mask (B[5-8] + 1 bits)
  // equals B[16-31], at most kAduPollBound reads 1 us apart (then counted as a
  // timeout and passed); 0xb.. writes the B & 0xff data words that follow from its
  // address on; 0xff.. ends; any other word A writes B to the register it names (top
  // byte 0: 0xfb000000 | bits 2-23; bit 24 set: the top byte from 0xfb0828f4 bits
  // 0-7). It runs on virtual time: `replay_running()` turns false at the end.
  static constexpr uint32_t kAduPollBound = 1000;
  void start_replay(uint32_t base, uint32_t max_words);
  bool replay_running() const { return replay_.running; }
  struct ReplayResult {
    uint32_t writes = 0, waits = 0, polls = 0, poll_timeouts = 0, blocks = 0;
    bool ended = false;  // stopped at an end marker (else ran out of words)
    std::vector<uint32_t> written;  // register addresses in order
    std::vector<uint32_t> polled;
  };
  const ReplayResult& replay_result() const { return result_; }

 private:
  void replay_step();
  uint32_t word(uint32_t index) const;
  uint32_t target(uint32_t a) const;
  struct Replay {
    bool running = false;
    uint32_t base = 0, max = 0, pos = 0, poll_reads = 0;
  };
  Replay replay_;
  ReplayResult result_;
  Chip& chip_;
  UmaEntry uma_[kAduUmaEntries];
  uint32_t commands_ = 0;
  bool init_held_ = false;
};

}  // namespace sim
