// The CCM engine: AES-CCM and counter mode over exchange-memory blocks.
#include "chip_bt_ccm.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {

namespace {
constexpr uint32_t kStartEncrypt = 1u << 10;  // control word
constexpr uint32_t kStartDecrypt = 1u << 12;  // mode word
constexpr uint32_t kResultBits = 0xfe000000;  // cleared by a write
// DMA words in the baseband block: descriptors and length, key, blocks, counter block.
constexpr uint32_t kDmaData = 0x390, kDmaKey = 0x394, kDmaBlocks = 0x398, kDmaCounter = 0x3a8;
constexpr uint32_t kCipherMode = 0x048;  // 12 CCM, 4 counter mode
constexpr uint32_t kModeCcm = 12, kModeCounter = 4;
constexpr uint32_t kMicBytes = 4;

class Cipher {
 public:
  Cipher() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~Cipher() { EVP_CIPHER_CTX_free(ctx_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  EVP_CIPHER_CTX* get() { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

// Counter mode from the block a1 (incremented as a 128-bit big-endian number).
void counter_mode(const uint8_t* key, const uint8_t* a1, uint8_t* data, uint32_t n) {
  Cipher c;
  int out = 0;
  EVP_EncryptInit_ex(c.get(), EVP_aes_128_ctr(), nullptr, key, a1);
  EVP_EncryptUpdate(c.get(), data, &out, data, static_cast<int>(n));
}

// CCM with the nonce of B0 bytes 1-13 and the additional data of B1; true when
// the MIC after the data is good (decryption) or was written (encryption).
bool ccm(bool decrypt, const uint8_t* key, const uint8_t* blocks, uint8_t* data, uint32_t n, uint8_t* mic) {
  const uint8_t* b0 = blocks + 16;
  const uint8_t* b1 = blocks + 32;
  uint32_t aad_len = static_cast<uint32_t>(b1[0]) << 8 | b1[1];
  if (aad_len > 14) aad_len = 14;  // what fits in B1
  Cipher c;
  EVP_CIPHER_CTX* x = c.get();
  int out = 0;
  EVP_CipherInit_ex(x, EVP_aes_128_ccm(), nullptr, nullptr, nullptr, decrypt ? 0 : 1);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_TAG, kMicBytes, decrypt ? mic : nullptr);
  EVP_CipherInit_ex(x, nullptr, nullptr, key, b0 + 1, decrypt ? 0 : 1);
  EVP_CipherUpdate(x, nullptr, &out, nullptr, static_cast<int>(n));
  if (aad_len) EVP_CipherUpdate(x, nullptr, &out, b1 + 2, static_cast<int>(aad_len));
  std::vector<uint8_t> result(n + 16);
  int ok = EVP_CipherUpdate(x, result.data(), &out, data, static_cast<int>(n));
  if (decrypt) {
    if (ok <= 0) return false;
    std::memcpy(data, result.data(), n);
    return true;
  }
  EVP_CipherFinal_ex(x, result.data() + out, &out);
  std::memcpy(data, result.data(), n);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, kMicBytes, mic);
  return true;
}
}  // namespace

BtCcm::BtCcm(AddressSpace& memory, Clock& clock, BtBaseband& baseband)
    : memory_(memory), clock_(clock), baseband_(baseband) {
  memory_.add_registers("bt_ccm", kBtCcmBase, kBtCcmSize);
  Register& status = memory_.reg(kBtCcmStatus);
  status.on_write = [this](uint32_t old, uint32_t written) {
    memory_.hw_set(kBtCcmStatus, (written & ~kResultBits & ~kBusy) | (old & kBusy));
  };
  memory_.reg(kBtCcmControl).on_write = [this](uint32_t, uint32_t v) {
    if (v & kStartEncrypt) start(false);
  };
  memory_.reg(kBtCcmMode).on_write = [this](uint32_t, uint32_t v) {
    if (v & kStartDecrypt) start(true);
  };
}

void BtCcm::start(bool decrypt) {
  ++operations_;
  ++generation_;  // an operation armed before this one no longer reports
  const uint32_t s = memory_.hw_value(kBtCcmStatus) & ~(kDone | kMicFailure);
  memory_.hw_set(kBtCcmStatus, s | 1u);
  baseband_.on_next_le_packet(nullptr);
  if (keep_busy_) return;
  if (decrypt && (baseband_.latch(kCipherMode) & 0x0d) == kModeCcm && baseband_.le_receive_programmed()) {
    baseband_.on_next_le_packet(
        [this](uint8_t header, uint32_t length, uint32_t offset) { decrypt_le(header, length, offset); });
    return;
  }
  if ((baseband_.latch(kCipherMode) & 0x0d) == kModeCcm) {
    if (!decrypt && baseband_.br_transmit_programmed()) return arm_br_seal();
    if (decrypt && baseband_.br_receive_programmed()) return arm_br_open();
  }
  const bool good = run(decrypt);
  clock_.schedule_in(kDelayTicks, [this, good] {
    uint32_t v = memory_.hw_value(kBtCcmStatus) & ~kBusy;
    v |= kDone;
    if (!good) v |= kMicFailure;
    memory_.hw_set(kBtCcmStatus, v);
  });
}

// The key and the 13 nonce bytes of a counter block the DMA words name; false
// when they lie outside the exchange memory.
bool BtCcm::br_state(std::array<uint8_t, 16>* key, btair::AclNonce* nonce, const uint8_t** blocks) {
  auto at = [this](uint32_t address, uint32_t len) -> const uint8_t* {
    if (address < kBtExchangeBase || address - kBtExchangeBase + len > kBtExchangeSize) return nullptr;
    return static_cast<const uint8_t*>(memory_.to_host(address, len));
  };
  const uint8_t* k = at(baseband_.latch(kDmaKey), 16);
  const uint8_t* b = at(baseband_.latch(kDmaBlocks), 48);
  if (!k || !b) return false;
  std::copy(k, k + 16, key->begin());
  std::copy(b + 1, b + 14, nonce->begin());
  *blocks = b;
  return true;
}

void BtCcm::finish(bool good) {
  uint32_t v = memory_.hw_value(kBtCcmStatus) & ~kBusy;
  v |= good ? kDone : (kDone | kMicFailure);
  memory_.hw_set(kBtCcmStatus, v);
}

// An ACL transmission: the blocks as the firmware wrote them give the nonce (A0),
// the message length (B0 bytes 14-15) and the two bytes of additional data (B1
// bytes 1-2); the engine seals the packet's payload as the baseband sends it.
void BtCcm::arm_br_seal() {
  std::array<uint8_t, 16> key{};
  btair::AclNonce nonce{};
  const uint8_t* blocks = nullptr;
  if (!br_state(&key, &nonce, &blocks)) return finish(false);
  const uint32_t length = static_cast<uint32_t>(blocks[16 + 14] << 8 | blocks[16 + 15]);
  const std::array<uint8_t, 2> aad = {blocks[32 + 1], blocks[32 + 2]};
  const uint32_t generation = generation_;
  baseband_.on_next_br_transmit([this, key, nonce, aad, length, generation](std::vector<uint8_t>& data,
                                                                             btair::AclMic* mic) {
    last_length_ = length;
    if (data.size() > length) data.resize(length);
    const bool good = btair::acl_seal(key.data(), nonce, aad, data, mic);
    if (generation == generation_) finish(good);
  });
}

// An ACL reception: the nonce of the receive blocks; the additional data and the
// length come from the packet's headers as it lands.
void BtCcm::arm_br_open() {
  std::array<uint8_t, 16> key{};
  btair::AclNonce nonce{};
  const uint8_t* blocks = nullptr;
  if (!br_state(&key, &nonce, &blocks)) return finish(false);
  baseband_.on_next_br_reception([this, key, nonce](uint8_t lt_addr, uint8_t type, uint8_t llid,
                                                    std::vector<uint8_t>& data, const btair::AclMic& mic) {
    last_length_ = static_cast<uint32_t>(data.size());
    const bool good = btair::acl_open(key.data(), nonce, btair::acl_aad(lt_addr, type, llid), data, mic) &&
                      !force_mic_failure_;
    ++br_openings_;
    if (!good) ++br_mic_failures_;
    finish(good);  // the receive path asks for this verdict whatever was armed since
  });
}

void BtCcm::decrypt_le(uint8_t header, uint32_t length, uint32_t offset) {
  auto at = [this](uint32_t address, uint32_t len) -> uint8_t* {
    if (address < kBtExchangeBase || address - kBtExchangeBase + len > kBtExchangeSize) return nullptr;
    return static_cast<uint8_t*>(memory_.to_host(address, len));
  };
  const uint8_t* key = at(baseband_.latch(kDmaKey), 16);
  uint8_t* blocks = at(baseband_.latch(kDmaBlocks), 48);
  uint8_t* data = at(kBtExchangeBase + offset, length);
  bool good = false;
  last_length_ = length > kMicBytes ? length - kMicBytes : 0;
  if (key && blocks && data && length > kMicBytes) {
    // The engine takes the received header as the additional data (B1).
    blocks[32] = 0;
    blocks[33] = 1;
    blocks[34] = header & 0xE3;
    good = ccm(true, key, blocks, data, length - kMicBytes, data + length - kMicBytes) && !force_mic_failure_;
  }
  uint32_t v = memory_.hw_value(kBtCcmStatus) & ~kBusy;
  v |= good ? kDone : (kDone | kMicFailure);
  memory_.hw_set(kBtCcmStatus, v);
}

// Gathers the message through the descriptors, processes it in place and puts
// or checks the MIC after its last byte. Descriptors or blocks outside the
// exchange memory end the operation as a failure.
bool BtCcm::run(bool decrypt) {
  const uint32_t data_word = baseband_.latch(kDmaData);
  const uint32_t table = data_word >> 16;
  const uint32_t n = data_word & 0xffff;
  last_length_ = n;
  last_descriptors_ = 0;
  auto exch = [this](uint32_t offset, uint32_t len) -> uint8_t* {
    if (offset + len > kBtExchangeSize) return nullptr;
    return static_cast<uint8_t*>(memory_.to_host(kBtExchangeBase + offset, len));
  };
  auto at = [this](uint32_t address, uint32_t len) -> const uint8_t* {
    if (address < kBtExchangeBase || address - kBtExchangeBase + len > kBtExchangeSize) return nullptr;
    return static_cast<const uint8_t*>(memory_.to_host(address, len));
  };
  const uint32_t mode = baseband_.latch(kCipherMode) & 0x0d;
  const uint8_t* key = at(baseband_.latch(kDmaKey), 16);
  const uint8_t* blocks = at(baseband_.latch(kDmaBlocks), 48);
  const uint8_t* a1 = at(baseband_.latch(kDmaCounter), 16);
  if (!key || !blocks) return false;
  // Descriptors {u16 length, u16 exchange offset} until n bytes are gathered.
  std::vector<uint8_t> msg;
  std::vector<std::pair<uint8_t*, uint32_t>> parts;
  for (uint32_t d = 0; msg.size() < n && d < kMaxDescriptors; ++d) {
    const uint8_t* desc = exch(table + 4 * d, 4);
    if (!desc) return false;
    uint32_t len = static_cast<uint32_t>(desc[0] | desc[1] << 8);
    const uint32_t addr = static_cast<uint32_t>(desc[2] | desc[3] << 8);
    if (len > n - msg.size()) len = static_cast<uint32_t>(n - msg.size());
    uint8_t* p = exch(addr, len + kMicBytes);
    if (!p) return false;
    msg.insert(msg.end(), p, p + len);
    parts.emplace_back(p, len);
    ++last_descriptors_;
  }
  if (msg.size() < n || parts.empty()) return false;
  uint8_t* mic = parts.back().first + parts.back().second;
  bool good = true;
  if (mode == kModeCounter) {
    if (!a1) return false;
    counter_mode(key, a1, msg.data(), n);
  } else if (mode == kModeCcm) {
    good = ccm(decrypt, key, blocks, msg.data(), n, mic);
    if (decrypt && force_mic_failure_) good = false;
  } else {
    return false;
  }
  size_t k = 0;
  for (auto& [p, len] : parts) {
    std::memcpy(p, msg.data() + k, len);
    k += len;
  }
  return good;
}

}  // namespace sim
