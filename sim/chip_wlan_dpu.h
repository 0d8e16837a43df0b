// The WLAN core's encryption unit (sim/chip_wlan_dpu.cpp): the four table bases
// the firmware writes, the error status 0xfb081824 (a write of the value read
// clears it), the mask 0xfb081820 and the error work-queue count 0xfb08187c (the
// buffer manager's WQ 8 count); an injected error latches status bits and raises
// source 84. The view decodes the descriptors, keys, MIC keys and replay-counter
// entries from the bases the firmware wrote.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kDpuDescBase = 0xfb08180c;
constexpr uint32_t kDpuKeyBase = 0xfb081810;
constexpr uint32_t kDpuMicBase = 0xfb081814;
constexpr uint32_t kDpuReplayBase = 0xfb081818;
constexpr uint32_t kDpuControl = 0xfb08181c;
constexpr uint32_t kDpuErrMask = 0xfb081820;
constexpr uint32_t kDpuErrStatus = 0xfb081824;
constexpr uint32_t kDpuErrWqCount = 0xfb08187c;
constexpr uint32_t kDpuErrorSource = 84;

class DpuModel {
 public:
  explicit DpuModel(Chip& chip) : chip_(chip) {}
  void build();
  struct Descriptor {
    uint8_t signature, encrypt_mode, key_slot, replay_set, single_tid_rc;
    uint16_t frag_threshold_4b;
    uint8_t key_index[6], key_index_second[2];  // slots 0-5; 4d and 5d
    uint8_t replay_slot[16];                    // per TID
    std::vector<uint8_t> bytes;                 // the 96 bytes
  };
  Descriptor descriptor(uint32_t index) const;
  // The 16 bytes of key or MIC key descriptor `index`.
  std::vector<uint8_t> key(uint32_t index) const;
  std::vector<uint8_t> mic_key(uint32_t index) const;
  // The 16-byte replay-counter entry at slot `slot` of page `page`.
  std::vector<uint8_t> replay_entry(uint32_t page, uint32_t slot) const;
  void inject_error(uint32_t status);

 private:
  std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
  Chip& chip_;
};

}  // namespace sim
