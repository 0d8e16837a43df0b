// The encryption unit's registers with behaviour and the decoding view.
#include "chip_wlan_dpu.h"

#include <cstring>

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

void DpuModel::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kDpuErrStatus).w1c = 0xffffffffu;
  Register& count = m.reg(kDpuErrWqCount);
  count.writable = 0;
  count.compute = [this] { return chip_.wlan().bmu().wq(8).nr; };
}

std::vector<uint8_t> DpuModel::bytes(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> out(length);
  if (!chip_.memory().find_ram(address)) return out;  // the firmware set no base yet
  const void* p = chip_.memory().to_host(address, length);
  if (p) std::memcpy(out.data(), p, length);
  return out;
}

DpuModel::Descriptor DpuModel::descriptor(uint32_t index) const {
  Descriptor d{};
  d.bytes = bytes(chip_.memory().hw_value(kDpuDescBase) + 96 * index, 96);
  const uint8_t* b = d.bytes.data();
  const uint16_t w0 = static_cast<uint16_t>(b[0] | b[1] << 8);
  d.signature = static_cast<uint8_t>(w0 >> 6 & 7);
  d.frag_threshold_4b = static_cast<uint16_t>((b[2] | b[3] << 8) & 0xfff);
  d.key_index_second[0] = b[6];
  d.key_index_second[1] = b[7];
  for (int i = 0; i < 4; ++i) d.key_index[i] = b[8 + i];
  d.encrypt_mode = b[12] & 7;
  d.key_slot = b[12] >> 5;
  d.key_index[4] = b[13];
  d.key_index[5] = b[14];
  d.replay_set = b[15] & 0xf;
  d.single_tid_rc = b[15] >> 5 & 1;
  for (int t = 0; t < 16; ++t) d.replay_slot[t] = b[16 + 4 * (t / 4) + (3 - t % 4)];
  return d;
}

std::vector<uint8_t> DpuModel::key(uint32_t index) const {
  return bytes(chip_.memory().hw_value(kDpuKeyBase) + 16 * index, 16);
}
std::vector<uint8_t> DpuModel::mic_key(uint32_t index) const {
  return bytes(chip_.memory().hw_value(kDpuMicBase) + 16 * index, 16);
}
std::vector<uint8_t> DpuModel::replay_entry(uint32_t page, uint32_t slot) const {
  return bytes(chip_.memory().hw_value(kDpuReplayBase) + 4096 * page + 16 * slot, 16);
}

void DpuModel::inject_error(uint32_t status) {
  chip_.memory().hw_set(kDpuErrStatus, chip_.memory().hw_value(kDpuErrStatus) | status);
  chip_.wlan().raise_source(kDpuErrorSource);
}

}  // namespace sim
