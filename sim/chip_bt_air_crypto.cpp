// AES-CCM of ACL payloads and their coding with the MIC on the air.
#include "chip_bt_air_crypto.h"

#include <openssl/evp.h>

#include <initializer_list>
#include <memory>

#include "chip_bt_air_edr.h"

namespace sim::btair {

namespace {
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
// OpenSSL takes the tag length as an int, so the byte count is converted once here.
constexpr int kMic = static_cast<int>(kAclMicBytes);

// One CCM pass over `data` (sealing when `seal`); false when the cipher refuses,
// which for an opening means the MIC does not hold.
bool ccm_pass(bool seal, const uint8_t key[16], const AclNonce& nonce, const std::array<uint8_t, 2>& aad,
              std::vector<uint8_t>& data, uint8_t mic[kAclMicBytes]) {
  // The order of the calls below is fixed by OpenSSL's CCM: cipher, nonce and tag lengths, key
  // with nonce, total length, additional data, then the data in one single update.
  Ctx x(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const int enc = seal ? 1 : 0;
  int got = 0;
  if (!x || EVP_CipherInit_ex(x.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr, enc) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr) != 1) return false;
  // Sealing passes null and sets only the tag length; opening hands over the expected MIC, which
  // must be in place before any data is deciphered.
  if (EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_SET_TAG, kMic, seal ? nullptr : mic) != 1) return false;
  if (EVP_CipherInit_ex(x.get(), nullptr, nullptr, key, nonce.data(), enc) != 1) return false;
  const int n = static_cast<int>(data.size());
  // With both buffers null this only declares the data length. CCM authenticates that length in
  // its first block, so it has to be known before the additional data.
  if (EVP_CipherUpdate(x.get(), nullptr, &got, nullptr, n) != 1) return false;
  if (EVP_CipherUpdate(x.get(), nullptr, &got, aad.data(), 2) != 1) return false;
  // The spare byte keeps the output pointer non-null for an empty payload, since a null output
  // would make the update below mean something other than data. `none` does the same for the
  // input.
  std::vector<uint8_t> out(data.size() + 1);
  uint8_t none = 0;
  // For an opening, the MIC is checked inside this call, so a mismatch returns false here and no
  // final step follows.
  if (EVP_CipherUpdate(x.get(), out.data(), &got, n ? data.data() : &none, n) != 1) return false;
  if (seal) {
    if (EVP_CipherFinal_ex(x.get(), out.data() + got, &got) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_AEAD_GET_TAG, kMic, mic) != 1) return false;
  }
  // Drops the spare byte. The caller's data is replaced only now, so every earlier return leaves
  // it as it was.
  out.resize(data.size());
  data.swap(out);
  return true;
}
}  // namespace

AclNonce acl_nonce(const uint8_t counter[5], const uint8_t iv[8]) {
  AclNonce n{};
  // Counter in bytes 0-4, IV in bytes 5-12, both in the order given.
  for (int i = 0; i < 5; ++i) n[static_cast<size_t>(i)] = counter[i];
  for (int i = 0; i < 8; ++i) n[static_cast<size_t>(5 + i)] = iv[i];
  return n;
}

std::array<uint8_t, 5> acl_counter(uint64_t count, bool zero_length_continuation, bool from_master) {
  std::array<uint8_t, 5> c{};
  // Least significant byte first: 0x9876543210 gives 10 32 54 76 98.
  for (int i = 0; i < 5; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
  // Only count bits 32-35 stay in byte 4, so 0x98 becomes 0x08 before the flags are added. Count 1
  // with both flags set ends in 0x90.
  c[4] = static_cast<uint8_t>((c[4] & 0x0F) | (zero_length_continuation ? 0x10 : 0) | (from_master ? 0x80 : 0));
  return c;
}

std::array<uint8_t, 2> acl_aad(uint8_t lt_addr, uint8_t type, uint8_t llid) {
  // The masks drop excess bits: LT_ADDR 9, TYPE 0x1B and LLID 7 give 0x01 | 0x58 = 0x59 and 3.
  // Both ends must build the same two bytes or the MIC will not hold.
  return {static_cast<uint8_t>((lt_addr & 7) | (type & 0xF) << 3), static_cast<uint8_t>(llid & 3)};
}

bool acl_seal(const uint8_t key[16], const AclNonce& nonce, const std::array<uint8_t, 2>& aad,
              std::vector<uint8_t>& data, AclMic* mic) {
  // A null `mic` gives false before the data is touched.
  return mic && ccm_pass(true, key, nonce, aad, data, mic->data());
}

bool acl_open(const uint8_t key[16], const AclNonce& nonce, const std::array<uint8_t, 2>& aad,
              std::vector<uint8_t>& data, const AclMic& mic) {
  // The pass works on copies; the MIC needs one because ccm_pass takes a writable pointer.
  std::vector<uint8_t> copy = data;
  AclMic m = mic;
  if (!ccm_pass(false, key, nonce, aad, copy, m.data())) return false;
  data.swap(copy);
  return true;
}

Bits encode_sealed(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock, bool edr, const AclMic& mic) {
  // Access code and header as for any packet (the header opens the whitening
  // run); the body carries the MIC's bits between the data and the CRC, and its
  // length field counts the data alone.
  constexpr size_t kPayloadAt = 72 + 54;
  // Only the first 126 bits of this ordinary encoding are kept. A type without a payload returns
  // it whole, and `mic` is then not sent.
  Bits air = encode(p, lap, uap, clock, edr);
  const TypeInfo t = type_info(p.header.type, edr);
  if (!t.has_payload || air.size() < kPayloadAt) return air;
  air.resize(kPayloadAt);
  const uint32_t n = static_cast<uint32_t>(p.payload.size());
  const uint32_t flags = (p.llid & 3u) | (p.payload_flow & 1u) << 2;
  // A payload of 17 bytes with LLID 2 and FLOW 0 gives 2 | 17 << 3 = 0x8A. The mask cuts the
  // length field but not the data, so the payload must fit 31 bytes, or 1023 with the two-byte
  // header.
  Bits body = t.two_byte_header ? to_bits(flags | (n & 0x3FF) << 3, 16) : to_bits(flags | (n & 0x1F) << 3, 8);
  for (const Bits& part : {to_bits(p.payload.data(), p.payload.size()), to_bits(mic.data(), mic.size())})
    body.insert(body.end(), part.begin(), part.end());
  if (t.crc) {
    // Computed over payload header, data and MIC while they are still unwhitened, as decode_sealed
    // checks it.
    const Bits crc = to_bits(crc16(body, uap), 16);
    body.insert(body.end(), crc.begin(), crc.end());
  }
  // The packet header used the first 18 whitening bits (54 on the air), so the body continues at
  // bit 18. Whitening comes before the FEC, and the receiver undoes them in reverse.
  const Bits w = whitening(clock, 18 + body.size());
  for (size_t i = 0; i < body.size(); ++i) body[i] ^= w[18 + i];
  const Bits coded = t.fec23 ? fec23(body) : body;
  air.insert(air.end(), coded.begin(), coded.end());
  return air;
}

Decoded decode_sealed(const Bits& air, uint64_t sync, uint8_t uap, uint32_t clock, bool edr, AclMic* mic) {
  // Access code and header as for any packet; the payload is read here.
  Decoded d = decode_sync(air, sync, uap, clock, 0, edr);
  if (!d.hec_ok) return d;
  const TypeInfo t = type_info(d.header.type, edr);
  if (!t.has_payload) return d;
  // decode_sync read the payload as one without a MIC, so its verdict and bytes are dropped. The
  // early returns below then report a failed CRC.
  d.crc_ok = false;
  d.payload.clear();
  constexpr size_t kPayloadAt = 72 + 54;
  Bits rest(air.begin() + kPayloadAt, air.end());
  if (t.fec23) rest = unfec23(rest);
  const Bits w = whitening(clock, 18 + rest.size());
  for (size_t i = 0; i < rest.size(); ++i) rest[i] ^= w[18 + i];
  const unsigned header_bits = t.two_byte_header ? 16 : 8;
  if (rest.size() < header_bits) return d;
  const uint32_t ph = from_bits(rest, 0, header_bits);
  const size_t n = t.two_byte_header ? (ph >> 3 & 0x3FF) : (ph >> 3 & 0x1F);
  // For 17 bytes behind a one-byte header this is 8 + 8 * (17 + 4) = 176 bits, and 192 with the
  // CRC.
  const size_t covered = header_bits + 8 * (n + kAclMicBytes);
  // The received length may claim more than arrived, so this must come before the slices below.
  // Surplus bits are ignored.
  if (rest.size() < covered + (t.crc ? 16 : 0)) return d;
  d.llid = ph & 3;
  d.payload_flow = ph >> 2 & 1;
  d.payload = to_bytes(Bits(rest.begin() + header_bits, rest.begin() + static_cast<long>(header_bits + 8 * n)));
  const std::vector<uint8_t> tag =
      to_bytes(Bits(rest.begin() + static_cast<long>(header_bits + 8 * n), rest.begin() + static_cast<long>(covered)));
  // The MIC is handed over even if the CRC check below fails, so it means something only together
  // with crc_ok.
  if (mic)
    for (size_t i = 0; i < kAclMicBytes; ++i) (*mic)[i] = tag[i];
  // A type without a CRC counts as good, and the short circuit keeps from_bits from reading 16
  // bits that the length check did not ask for.
  d.crc_ok = !t.crc || crc16(Bits(rest.begin(), rest.begin() + static_cast<long>(covered)), uap) ==
                           from_bits(rest, covered, 16);
  return d;
}

}  // namespace sim::btair
