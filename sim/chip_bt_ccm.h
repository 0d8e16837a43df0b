// The baseband's CCM encryption engine: its status and configuration words, and
// the DMA words in the baseband block that point it at the exchange memory. An
// encryption or decryption started as the firmware starts it runs real AES-CCM
// (4-byte MIC, 13-byte nonce, one byte of additional data) or counter mode over
// the blocks the firmware wrote, in place, and sets done after a model delay. A
// decryption started while an LE reception is programmed waits for that packet
// and decrypts its payload (less the MIC, the header byte masked with 0xE3 as
// additional data) in the receive area as it lands, done with its end.
// AES comes from the host's crypto library. Hardware only: it never calls
// firmware code.
#pragma once

#include <cstdint>

#include "chip_bt_baseband.h"
#include "chip_clock.h"
#include "chip_memory.h"

namespace sim {

constexpr uint32_t kBtCcmBase = 0xfb400000;
constexpr uint32_t kBtCcmSize = 0x1000;
constexpr uint32_t kBtCcmStatus = 0xfb400100;  // busy 0, 8, 9; done 1; MIC failure 25
constexpr uint32_t kBtCcmControl = 0xfb400300;  // bit 10 starts an encryption
constexpr uint32_t kBtCcmMode = 0xfb400400;     // bit 12 starts a decryption

class BtCcm {
 public:
  BtCcm(AddressSpace& memory, Clock& clock, BtBaseband& baseband);
  BtCcm(const BtCcm&) = delete;
  BtCcm& operator=(const BtCcm&) = delete;

  // Test controls: the next decryptions fail their MIC check; the engine stays busy.
  void force_mic_failure(bool on) { force_mic_failure_ = on; }
  void keep_busy(bool on) { keep_busy_ = on; }
  uint32_t operations() const { return operations_; }
  // What the last operation read: its message length and descriptors.
  uint32_t last_length() const { return last_length_; }
  uint32_t last_descriptors() const { return last_descriptors_; }

  static constexpr uint32_t kBusy = 0x301;
  static constexpr uint32_t kDone = 1u << 1;
  static constexpr uint32_t kMicFailure = 1u << 25;
  static constexpr uint32_t kDelayTicks = 19 * 20;  // 20 us
  static constexpr uint32_t kMaxDescriptors = 8;

 private:
  void start(bool decrypt);
  void decrypt_le(uint8_t header, uint32_t length, uint32_t offset);
  bool run(bool decrypt);

  AddressSpace& memory_;
  Clock& clock_;
  BtBaseband& baseband_;
  bool force_mic_failure_ = false, keep_busy_ = false;
  uint32_t operations_ = 0, last_length_ = 0, last_descriptors_ = 0;
};

}  // namespace sim
