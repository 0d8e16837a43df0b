// LE data-channel encryption: AES-CCM over a data PDU's payload with the
// nonce of the packet counter, direction bit and IV (the host's crypto library).
#include <openssl/evp.h>

#include <memory>

#include "chip_bt_air_le.h"

namespace sim::bleair {

namespace {
// Length in bytes of the MIC that follows the ciphertext.
constexpr int kMic = 4;
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Bytes 0-4 hold the counter, low byte first, with the direction in the top bit of byte 4; bytes
// 5-12 hold the IV. Counter 1 from the master starts 01 00 00 00 80.
std::array<uint8_t, 13> nonce(const std::array<uint8_t, 8>& iv, uint64_t counter, bool from_master) {
  std::array<uint8_t, 13> n{};
  // The counter is cut to 39 bits so it cannot spill into the direction bit.
  const uint64_t c = (counter & 0x7FFFFFFFFFull) | (from_master ? 1ull << 39 : 0);
  for (int i = 0; i < 5; ++i) n[i] = static_cast<uint8_t>(c >> (8 * i));
  for (int i = 0; i < 8; ++i) n[5 + i] = iv[i];
  return n;
}

// One CCM pass; false when the cipher refuses (a MIC that does not hold).
bool run(bool seal, const std::array<uint8_t, 16>& key, const std::array<uint8_t, 13>& n, uint8_t aad,
         const uint8_t* in, int len, uint8_t* out, uint8_t* mic) {
  Ctx x(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int got = 0;
  if (!x || EVP_CipherInit_ex(x.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr, seal ? 1 : 0) != 1) return false;
  EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr);
  // CCM needs the tag length before the key and nonce are set; opening also supplies the expected
  // MIC here.
  EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_SET_TAG, kMic, seal ? nullptr : mic);
  if (EVP_CipherInit_ex(x.get(), nullptr, nullptr, key.data(), n.data(), seal ? 1 : 0) != 1) return false;
  // CCM must know the total payload length before it takes the associated data.
  if (EVP_CipherUpdate(x.get(), nullptr, &got, nullptr, len) != 1) return false;
  if (EVP_CipherUpdate(x.get(), nullptr, &got, &aad, 1) != 1) return false;
  // An empty payload still needs non-null pointers, as a null output would not count as a data
  // pass.
  uint8_t scratch[1];
  if (EVP_CipherUpdate(x.get(), len ? out : scratch, &got, len ? in : scratch, len) != 1) return false;
  // When opening, the update above has already checked the MIC, so no final call follows.
  if (!seal) return true;
  if (EVP_CipherFinal_ex(x.get(), scratch, &got) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_GET_TAG, kMic, mic) == 1;
}
}  // namespace

std::vector<uint8_t> ccm_seal(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv, uint64_t counter,
                              bool from_master, uint8_t header, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(payload.size() + kMic);
  const int n = static_cast<int>(payload.size());
  // The mask 0xE3 clears header bits 2-4 (NESN, SN, MD), which may change when a packet is resent.
  if (!run(true, key, nonce(iv, counter, from_master), header & 0xE3, payload.data(), n, out.data(), out.data() + n))
    return {};
  return out;
}

bool ccm_open(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv, uint64_t counter, bool from_master,
              uint8_t header, const std::vector<uint8_t>& sealed, std::vector<uint8_t>* payload) {
  // Exactly four bytes passes as an empty payload with its MIC.
  if (sealed.size() < static_cast<size_t>(kMic)) return false;
  const int n = static_cast<int>(sealed.size()) - kMic;
  std::vector<uint8_t> plain(static_cast<size_t>(n));
  uint8_t mic[kMic];
  for (int i = 0; i < kMic; ++i) mic[i] = sealed[static_cast<size_t>(n + i)];
  if (!run(false, key, nonce(iv, counter, from_master), header & 0xE3, sealed.data(), n, plain.data(), mic))
    return false;
  // The caller's buffer is replaced only once the MIC holds; on failure it stays untouched.
  if (payload) *payload = std::move(plain);
  return true;
}

}  // namespace sim::bleair
