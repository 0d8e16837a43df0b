// The baseband's CCM encryption engine: its status and configuration words, and
// the DMA words in the baseband block that point it at the exchange memory. An
// encryption or decryption started as the firmware starts it runs real AES-CCM
// (4-byte MIC, 13-byte nonce, one byte of additional data) or counter mode over
// the blocks the firmware wrote, in place, and sets done after a model delay. A
// decryption started while an LE reception is programmed waits for that packet
// and decrypts its payload (less the MIC, the header byte masked with 0xE3 as
// additional data) in the receive area as it lands, done with its end.
// BR/EDR ACL packets: an encryption started while a BR/EDR transmission is
// programmed seals that packet's payload as the baseband sends it (nonce from
// the Tx A0 block, length from B0, additional data from B1 bytes 1-2), a
// decryption started while a BR/EDR reception is programmed opens the next
// payload heard (nonce from the Rx A0 block, additional data from the packet's
// headers); each is done with its packet, a MIC that does not hold sets bit 25.
// AES comes from the host's crypto library. Hardware only: it never calls
// firmware code.
#pragma once

#include <array>
#include <cstdint>

#include "chip_bt_air_crypto.h"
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
  // BR/EDR receptions opened, and those whose MIC did not hold.
  uint32_t br_openings() const { return br_openings_; }
  uint32_t br_mic_failures() const { return br_mic_failures_; }

  static constexpr uint32_t kBusy = 0x301;
  static constexpr uint32_t kDone = 1u << 1;
  static constexpr uint32_t kMicFailure = 1u << 25;
  static constexpr uint32_t kDelayTicks = 19 * 20;  // 20 us
  static constexpr uint32_t kMaxDescriptors = 8;

 private:
  void start(bool decrypt);
  void decrypt_le(uint8_t header, uint32_t length, uint32_t offset);
  bool run(bool decrypt);
  bool br_state(std::array<uint8_t, 16>* key, btair::AclNonce* nonce, const uint8_t** blocks);
  void arm_br_seal();
  void arm_br_open();
  void finish(bool good);

  AddressSpace& memory_;
  Clock& clock_;
  BtBaseband& baseband_;
  bool force_mic_failure_ = false, keep_busy_ = false;
  uint32_t operations_ = 0, last_length_ = 0, last_descriptors_ = 0;
  uint32_t generation_ = 0, br_openings_ = 0, br_mic_failures_ = 0;
};

}  // namespace sim
