// The encryption unit's registers with behaviour and the decoding view.
#include "chip_wlan_dpu.h"

#include <cstring>

#include "wlan_crypto.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

// The callbacks capture `this`, so this object must stay at its address for as long as the
// register and the queue filter can call them.
void DpuModel::build() {
  AddressSpace& m = chip_.memory();
  m.reg(kDpuErrStatus).w1c = 0xffffffffu;
  Register& count = m.reg(kDpuErrWqCount);
  // Firmware can't store a count here. The value is computed from the queue on a read, so it can't
  // drift from what the queue holds.
  count.writable = 0;
  count.compute = [this] { return chip_.wlan().bmu().wq(8).nr; };
  chip_.wlan().bmu().set_filter(kDpuTxWq, [this](uint32_t bd) { return take(bd); });
}

namespace {

// Frame bytes from the BD's big-endian word order, and back.
std::vector<uint8_t> words_swapped(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out(n);
  // Index 0 reads byte 3 and index 5 reads byte 6. The mapping is its own inverse, so one function
  // serves both directions. `n` must be a multiple of 4: with 6, index 4 would read p[7]. Callers
  // round up first and trim afterwards.
  for (size_t i = 0; i < n; ++i) out[i] = p[(i & ~size_t{3}) + 3 - (i & 3)];
  return out;
}

// IEEE 802.11 CCMP: CCM with an 8-byte MIC and a 2-byte length field over AES-128.
void ccmp_encrypt(const uint8_t key[16], uint64_t pn, uint8_t keyId, std::vector<uint8_t>& frame, uint32_t hdrLen) {
  tWlanAes128Key k;
  WLAN_Crypto_Aes128SetKey(key, &k);
  const uint8_t fc0 = frame[0], fc1 = frame[1];
  const bool qos = (fc0 & 0x0c) == 0x08 && (fc0 & 0x80);
  const bool addr4 = (fc1 & 3) == 3;
  frame[1] |= 0x40;  // protected
  const uint8_t* a2 = frame.data() + 10;
  uint8_t nonce[13];
  nonce[0] = qos ? frame[addr4 ? 30 : 24] & 0x0f : 0;
  std::memcpy(nonce + 1, a2, 6);
  // The nonce takes the packet number high byte first, the CCMP header below low byte first. For
  // 0xB5039776E70C the nonce ends B5 03 97 76 E7 0C, while the header carries 0C E7, then 76 97 03
  // B5.
  for (int i = 0; i < 6; ++i) nonce[7 + i] = static_cast<uint8_t>(pn >> (8 * (5 - i)));
  // Additional data: masked frame control, addresses, masked sequence control, address
  // 4, masked QoS control.
  std::vector<uint8_t> aad;
  aad.push_back(static_cast<uint8_t>((fc0 & 0x0c) == 0x08 ? fc0 & 0x8f : fc0));
  // Retry, power management and more-data are cleared because they may change on a retransmission;
  // QoS frames clear the top bit too.
  aad.push_back(static_cast<uint8_t>((frame[1] & (qos ? ~0xb8 : ~0x38)) | 0x40));
  aad.insert(aad.end(), frame.begin() + 4, frame.begin() + 22);
  // Only the fragment number is authenticated; the sequence number is zeroed.
  aad.push_back(frame[22] & 0x0f);
  aad.push_back(0);
  if (addr4) aad.insert(aad.end(), frame.begin() + 24, frame.begin() + 30);
  if (qos) {
    aad.push_back(frame[addr4 ? 30 : 24] & 0x0f);
    aad.push_back(0);
  }
  std::vector<uint8_t> body(frame.begin() + hdrLen, frame.end());
  // CBC-MAC over B0, the additional data (2-byte length first) and the body.
  uint8_t x[16] = {0x59};
  // The flag byte 0x59 is 0x40 for additional data present, 0x18 for an 8-byte MIC ((8 - 2) / 2 in
  // bits 3-5) and 1 for a 2-byte length field.
  std::memcpy(x + 1, nonce, 13);
  x[14] = static_cast<uint8_t>(body.size() >> 8);
  x[15] = static_cast<uint8_t>(body.size());
  WLAN_Crypto_Aes128Encrypt(&k, x, x);
  std::vector<uint8_t> a = {static_cast<uint8_t>(aad.size() >> 8), static_cast<uint8_t>(aad.size())};
  a.insert(a.end(), aad.begin(), aad.end());
  // A short last block leaves the rest of x untouched, which equals zero padding. The additional
  // data and the body therefore need separate calls, so that the body starts on a fresh block.
  auto mac = [&](const std::vector<uint8_t>& v) {
    for (size_t at = 0; at < v.size(); at += 16) {
      for (size_t i = 0; i < 16 && at + i < v.size(); ++i) x[i] ^= v[at + i];
      WLAN_Crypto_Aes128Encrypt(&k, x, x);
    }
  };
  mac(a);
  // Must run before the counter-mode loop, which overwrites the plaintext in `body`.
  mac(body);
  // Counter mode: block 0 for the MIC, 1.. for the body.
  uint8_t ctr[16] = {0x01}, s[16];
  std::memcpy(ctr + 1, nonce, 13);
  for (size_t at = 0, i = 1; at < body.size(); at += 16, ++i) {
    ctr[14] = static_cast<uint8_t>(i >> 8);
    ctr[15] = static_cast<uint8_t>(i);
    WLAN_Crypto_Aes128Encrypt(&k, ctr, s);
    for (size_t j = 0; j < 16 && at + j < body.size(); ++j) body[at + j] ^= s[j];
  }
  // Leaves the block 0 key stream in `s`, which masks the MIC at the end.
  ctr[14] = ctr[15] = 0;
  WLAN_Crypto_Aes128Encrypt(&k, ctr, s);
  uint8_t hdr[8] = {static_cast<uint8_t>(pn), static_cast<uint8_t>(pn >> 8), 0,
                    static_cast<uint8_t>(0x20 | (keyId & 3) << 6), static_cast<uint8_t>(pn >> 16),
                    static_cast<uint8_t>(pn >> 24), static_cast<uint8_t>(pn >> 32), static_cast<uint8_t>(pn >> 40)};
  frame.resize(hdrLen);
  frame.insert(frame.end(), hdr, hdr + 8);
  frame.insert(frame.end(), body.begin(), body.end());
  for (int i = 0; i < 8; ++i) frame.push_back(x[i] ^ s[i]);
}

}  // namespace

// False leaves the BD to the transmit side; true means the unit has consumed it, even when the
// frame is dropped. The type is tested first, so a BD of another type is not popped.
bool DpuModel::take(uint32_t bd) {
  BmuModel& bmu = chip_.wlan().bmu();
  if (bmu.bd_bytes(bd)[3] != kDpuEncryptBdType || bmu.hw_pop(kDpuTxWq) != bd) return false;
  std::vector<uint8_t> flat = bmu.take_chain(bd);
  const uint32_t hdrOff = flat[14], hdrLen = flat[15];
  const uint32_t mpdu = static_cast<uint32_t>(flat[18] | flat[19] << 8);
  const uint32_t tid = flat[17] & 0xf;
  // The rounded length must fit because whole words are swapped: an MPDU of 45 bytes needs 48. An
  // offset of at least 24 also guarantees that byte 23, the descriptor index, exists.
  if (hdrOff < 24 || hdrOff + ((mpdu + 3) & ~3u) > flat.size() || hdrLen < 24 || hdrLen > mpdu) return true;  // dropped
  std::vector<uint8_t> frame = words_swapped(flat.data() + hdrOff, (mpdu + 3) & ~3u);
  frame.resize(mpdu);
  const Descriptor d = descriptor(flat[23]);
  if (d.encrypt_mode == 4) {
    const std::vector<uint8_t> stored = key(d.key_index[d.key_slot & 3]);
    const std::vector<uint8_t> k = words_swapped(stored.data(), 16);
    // Pages are 4096 bytes and entries 16, so page 2, slot 3 lies 8240 bytes past the base.
    const uint32_t address = chip_.memory().hw_value(kDpuReplayBase) + 4096 * d.replay_set + 16 * d.replay_slot[tid];
    auto* rc = static_cast<uint8_t*>(chip_.memory().find_ram(address) ? chip_.memory().to_host(address, 16) : nullptr);
    uint64_t pn = 0;
    for (int i = 0; rc && i < 6; ++i) pn |= static_cast<uint64_t>(rc[i]) << (8 * i);
    // The counter holds the last number used, so it is incremented before use and wraps at 48
    // bits. Without RAM at the address the number is 1 and nothing is written back.
    pn = (pn + 1) & 0xffffffffffffull;
    for (int i = 0; rc && i < 6; ++i) rc[i] = static_cast<uint8_t>(pn >> (8 * i));
    ccmp_encrypt(k.data(), pn, d.key_slot, frame, hdrLen);
    ++encrypted_;
  }
  // The encrypted frame in the stored word order, in a new chain behind the BD image.
  std::vector<uint8_t> out(flat.begin(), flat.begin() + hdrOff);
  std::vector<uint8_t> padded = frame;
  // Zero padding completes the last word for the swap; the length written to the BD below excludes
  // it.
  padded.resize((frame.size() + 3) & ~size_t{3});
  std::vector<uint8_t> stored = words_swapped(padded.data(), padded.size());
  out.insert(out.end(), stored.begin(), stored.end());
  const uint32_t len = static_cast<uint32_t>(frame.size());
  out[18] = static_cast<uint8_t>(len);
  out[19] = static_cast<uint8_t>(len >> 8);
  // A zero from make_chain means there is no chain to push.
  if (const uint32_t nb = bmu.make_chain(out)) bmu.hw_push(kBmuTxDataWq, nb);
  return true;
}

// The result has `length` bytes even when no memory backs the address, so callers may index it
// unchecked.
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
  // TIDs sit in reversed order within each word: TID 0 is at byte 19, TID 5 at byte 22.
  for (int t = 0; t < 16; ++t) d.replay_slot[t] = b[16 + 4 * (t / 4) + (3 - t % 4)];
  return d;
}

// The bytes come back in stored word order; take() swaps them before using them as an AES key.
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
  // Earlier error bits are kept: 0x1 followed by 0x4 reads 0x5. The status is set before the
  // source is raised, so a handler finds the cause already there.
  chip_.memory().hw_set(kDpuErrStatus, chip_.memory().hw_value(kDpuErrStatus) | status);
  chip_.wlan().raise_source(kDpuErrorSource);
}

}  // namespace sim
