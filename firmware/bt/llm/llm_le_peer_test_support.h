// What the LE air tests take from the remote LE device's side: the Core's AES
// function e from the host's crypto library (the remote's own session key) and
// the LL control PDUs the remote heard from the chip.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

#include "peer_bt_le.h"

namespace le_peer_test {

// e(key, plaintext), both most significant octet first.
inline std::array<uint8_t, 16> aes(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& in) {
  std::array<uint8_t, 16> out{};
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(x, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(x, 0);
  EVP_EncryptUpdate(x, out.data(), &n, in.data(), 16);
  EVP_CIPHER_CTX_free(x);
  return out;
}

// The LL control PDUs the remote heard from the chip (good CRC, each once), {opcode, CtrData}.
inline std::vector<std::vector<uint8_t>> control_heard(const sim::BtLeDevice& peer) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& h : peer.heard())
    if (h.crc_ok && h.channel < 37 && h.pdu.size() > 2 && (h.pdu[0] & 3) == 3 && h.pdu[1] &&
        (out.empty() || out.back() != std::vector<uint8_t>(h.pdu.begin() + 2, h.pdu.end())))
      out.emplace_back(h.pdu.begin() + 2, h.pdu.end());
  return out;
}

}  // namespace le_peer_test
