// The WLAN core's address translation unit (sim/chip_wlan_adu.cpp): the UMA entry
// command 0xfb08286c latches the entry and address words into one of 16 entries;
// the default-address slots and the expansion source 0xfb0828f4 are latches a test
// may set; the initialisation-done word 0xfb080e9c reads 1 unless held at 0; the
// error status 0xfb082804 (a write of the value read clears it) raises source 17.
#pragma once

#include <cstdint>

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
  uint32_t uma_commands() const { return commands_; }
  // Held: the initialisation-done word reads 0 until released.
  void hold_init_done(bool held);
  // Error injection: latches the status bits and raises source 17.
  void inject_error(uint32_t status);

 private:
  Chip& chip_;
  UmaEntry uma_[kAduUmaEntries];
  uint32_t commands_ = 0;
  bool init_held_ = false;
};

}  // namespace sim
