// The WLAN core's encryption unit (sim/chip_wlan_dpu.cpp): the four table bases
// the firmware writes, the error status 0xfb081824 (a write of the value read
// clears it), the mask 0xfb081820 and the error work-queue count 0xfb08187c (the
// buffer manager's WQ 8 count); an injected error latches status bits and raises
// source 84. The view decodes the descriptors, keys, MIC keys and replay-counter
// entries from the bases the firmware wrote.
// It also encrypts: a BD of type 5 (byte 3) pushed to work queue 6 is a frame the
// firmware wants back encrypted. Under its descriptor (byte 23) with AES-CCMP
// (mode 4) the unit takes the key of the descriptor's key slot, the TID's replay
// counter + 1 as packet number (written back), inserts the 8-byte CCMP header (key id
// = key slot), encrypts the body, appends the 8-byte MIC, and pushes the frame in a
// new chain to work queue 5 (MPDU length + 16); a descriptor of another mode returns
// the frame unchanged. Every other BD on queue 6 goes on to the transmit side. AES
// is the firmware utilities' block cipher; CCM is built here (IEEE 802.11 CCMP).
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
constexpr uint32_t kDpuTxWq = 6;
constexpr uint8_t kDpuEncryptBdType = 5;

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
  uint32_t encrypted_frames() const { return encrypted_; }

 private:
  std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
  bool take(uint32_t bd);
  Chip& chip_;
  uint32_t encrypted_ = 0;
};

}  // namespace sim
