// HMAC-MD5, HMAC-SHA1, the key MIC, ARC4 and the AES key unwrap against the
// published vectors and, for seeded random inputs, against OpenSSL. They run on a
// simulated chip because the entry points log through the WLAN logger.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_crypto_test_support.h"
#include "wlan_sec.h"

namespace {

using crypto_test::hex;
using crypto_test::to_hex;
// Takes the characters without a terminating zero: "Jefe" becomes 4 bytes.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct HmacCase {
  std::vector<uint8_t> key, data;
  // A null expected value means the row has no vector for that hash, and the test skips it.
  const char* md5;
  const char* sha1;
};

// The seven test cases of the HMAC-MD5 and HMAC-SHA1 test vectors document
// (case 5's truncated outputs are compared in full here).
std::vector<HmacCase> hmac_cases() {
  // These messages go with 80-byte keys, which exceed the 64-byte block and so take the path that
  // hashes the key first. The second message has 73 bytes and also spans more than one block
  // itself.
  const std::string long_data1 = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string long_data2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  // Seven cases make ten rows: cases 1, 3 and 5 use a 16-byte key for MD5 and a 20-byte key for
  // SHA-1, so each of them is split in two.
  return {
      {std::vector<uint8_t>(16, 0x0b), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
      {std::vector<uint8_t>(20, 0x0b), bytes("Hi There"), nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
      {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd), nullptr,
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
       "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<uint8_t>(16, 0x0c), bytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c", nullptr},
      {std::vector<uint8_t>(20, 0x0c), bytes("Test With Truncation"), nullptr,
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::vector<uint8_t>(80, 0xaa), bytes(long_data1), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<uint8_t>(80, 0xaa), bytes(long_data2), "6f630fad67cda0ee1fb1f562db3aa53e",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
}

FW_TEST(WlanSec, HmacMatchesThePublishedVectors) {
  for (const auto& c : hmac_cases()) {
    uint8_t out[20];
    if (c.md5) {
      // ASSERT rather than EXPECT, because after a refusal out would be uninitialised and the
      // comparison below meaningless.
      ASSERT_EQ(wlan_sec_hmac(WLAN_SEC_HMAC_MD5, c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
                              static_cast<uint32_t>(c.data.size()), out),
                0u);
      EXPECT_EQ(to_hex(out, 16), c.md5);
    }
    if (c.sha1) {
      ASSERT_EQ(wlan_sec_hmac(WLAN_SEC_HMAC_SHA1, c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
                              static_cast<uint32_t>(c.data.size()), out),
                0u);
      EXPECT_EQ(to_hex(out, 20), c.sha1);
    }
  }
}

FW_TEST(WlanSec, UnknownAlgorithmComputesNothingAndLongKeysAreHashedFirst) {
  const std::vector<uint8_t> key(100, 0x42), data = bytes("group key handshake");
  uint8_t out[20], mic[16];
  // A known fill makes any write visible, so the refused calls can be shown to leave both buffers
  // alone.
  std::memset(out, 0x5a, sizeof out);
  std::memset(mic, 0x5a, sizeof mic);
  // 2 is the first number past the two defined algorithms.
  EXPECT_EQ(wlan_sec_hmac(2, key.data(), 16, data.data(), 19, out), 1u);
  EXPECT_EQ(wlan_sec_cal_keymic(2, key.data(), data.data(), 19, mic), 1u);
  EXPECT_EQ(out[0], 0x5a);
  EXPECT_EQ(mic[0], 0x5a);
  EXPECT_EQ(mic[15], 0x5a);
  // A 100-byte key gives the same HMAC as its SHA-1 digest.
  uint8_t digest[20], a[20], b[20];
  wlan_sec_sha1(key.data(), 100, digest);
  ASSERT_EQ(wlan_sec_hmac(WLAN_SEC_HMAC_SHA1, key.data(), 100, data.data(), 19, a), 0u);
  // The 20-byte digest is below the block size, so it is zero-padded directly, giving the same
  // 64-byte key block that the 100-byte key reaches by hashing.
  ASSERT_EQ(wlan_sec_hmac(WLAN_SEC_HMAC_SHA1, digest, 20, data.data(), 19, b), 0u);
  EXPECT_EQ(to_hex(a, 20), to_hex(b, 20));
  // The key MIC is the first 16 bytes of the HMAC under the 16-byte key.
  ASSERT_EQ(wlan_sec_cal_keymic(WLAN_SEC_HMAC_SHA1, key.data(), data.data(), 19, mic), 0u);
  // Passes 16 of the 100 key bytes, because wlan_sec_cal_keymic takes no key length and uses
  // exactly 16.
  ASSERT_EQ(wlan_sec_hmac(WLAN_SEC_HMAC_SHA1, key.data(), 16, data.data(), 19, a), 0u);
  EXPECT_EQ(to_hex(mic, 16), to_hex(a, 16));
}

FW_TEST(WlanSec, Arc4SkipsTheFirst256KeystreamBytes) {
  // The 40-bit key 0102030405: keystream at offsets 256 and 272.
  const uint8_t key[5] = {1, 2, 3, 4, 5};
  // XOR with zeros returns the keystream itself, so out can be compared with published keystream
  // bytes.
  uint8_t zero[32] = {}, out[32];
  EXPECT_EQ(wlan_sec_arc4(0, key, 5, zero, 32, out), 0u);
  EXPECT_EQ(to_hex(out, 32), "1cfcf62b03eddb641d77dfcf7f8d8c935f49b218ec83ce6ad6b6a70f36c560e6");
  // Decryption is the same operation.
  uint8_t back[32];
  // This works only because every call rebuilds the state from the key; a state carried over would
  // continue the keystream at a later offset.
  wlan_sec_arc4(0, key, 5, out, 32, back);
  EXPECT_EQ(to_hex(back, 32), to_hex(zero, 32));
}

FW_TEST(WlanSec, AesUnwrapChecksTheIntegrityValueAndTheLength) {
  const auto kek = hex("000102030405060708090a0b0c0d0e0f");
  // 24 bytes: the 8-byte integrity block and two wrapped data blocks.
  auto wrapped = hex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
  uint8_t out[16];
  ASSERT_EQ(wlan_sec_aes_unwrap(1, kek.data(), wrapped.data(), 24, out), 0u);
  EXPECT_EQ(to_hex(out, 16), "00112233445566778899aabbccddeeff");
  struct Case {
    const char* what;
    uint32_t enable, length;
    // Bit to invert in the wrapped input, or -1 to leave it intact. Bit 77 is byte 9, mask 0x20,
    // so the damage lies in the first data block and must still show up in the integrity value.
    int flip_bit;
  } cases[] = {
      {"one flipped bit", 1, 24, 77}, {"16 bytes", 1, 16, -1}, {"not a multiple of 8", 1, 23, -1},
      {"disabled", 0, 24, -1},
  };
  for (const auto& c : cases) {
    // Works on a copy, so the flipped bit does not carry over into the later cases, which must
    // fail for their own reason.
    auto in = wrapped;
    if (c.flip_bit >= 0) in[static_cast<size_t>(c.flip_bit / 8)] ^= static_cast<uint8_t>(1u << (c.flip_bit % 8));
    uint8_t o[16];
    std::memset(o, 0x5a, sizeof o);
    EXPECT_EQ(wlan_sec_aes_unwrap(c.enable, kek.data(), in.data(), c.length, o), 1u) << c.what;
    EXPECT_EQ(to_hex(o, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a") << c.what;
  }
  // Above 136 bytes: refused.
  std::vector<uint8_t> big(144, 0), o(144, 0x5a);
  // 144 is a multiple of 8 and above the minimum, so it is the upper limit that refuses it.
  EXPECT_EQ(wlan_sec_aes_unwrap(1, kek.data(), big.data(), 144, o.data()), 1u);
  EXPECT_EQ(o[0], 0x5a);
}

FW_TEST(WlanSec, CmacSubkeyHasTheKeyInstallationName) {
  const auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  uint8_t k1[16];
  // Calls through the alias to show that the second name reaches the same routine; the expected K1
  // belongs to the CMAC example key.
  EXPECT_EQ(wlan_sec_cmac_subkey(key.data(), 16, k1, 16), 0u);
  EXPECT_EQ(to_hex(k1, 16), "fbeed618357133667c85e08f7236a8de");
}

// Seeded random keys and messages of every size class: HMAC-MD5, HMAC-SHA1 and
// the AES key wrap against OpenSSL.
FW_TEST(WlanSec, RandomInputsAgreeWithOpenSsl) {
  // The fixed seed repeats the same inputs on every run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(84);
  for (int round = 0; round < 300; ++round) {
    // Key lengths of 0 to 129 fall on both sides of the 64-byte block, and data lengths of 0 to
    // 299 cover empty and multi-block messages.
    std::vector<uint8_t> key(rng() % 130), data(rng() % 300);
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint8_t empty = 0;
    // data() of an empty vector may be null, so both implementations get a valid pointer with
    // length 0 instead.
    const uint8_t* kp = key.empty() ? &empty : key.data();
    const uint8_t* dp = data.empty() ? &empty : data.data();
    for (uint32_t alg : {WLAN_SEC_HMAC_MD5, WLAN_SEC_HMAC_SHA1}) {
      uint8_t ours[20], theirs[EVP_MAX_MD_SIZE];
      unsigned theirs_len = 0;
      ASSERT_EQ(wlan_sec_hmac(alg, kp, static_cast<uint32_t>(key.size()), dp, static_cast<uint32_t>(data.size()), ours), 0u);
      // OpenSSL reports the digest length, 16 or 20, which then sets how many bytes are compared.
      HMAC(alg ? EVP_sha1() : EVP_md5(), kp, static_cast<int>(key.size()), dp, data.size(), theirs, &theirs_len);
      ASSERT_EQ(to_hex(ours, theirs_len), to_hex(theirs, theirs_len)) << round << " alg " << alg;
    }
    // Wrap random key data with OpenSSL's RFC 3394 wrap, unwrap it here.
    const uint32_t blocks = 2 + rng() % 15;
    // blocks is 2 to 16, so the wrapped length runs from 24 to 136, the whole range the unwrap
    // accepts.
    std::vector<uint8_t> kek(16), plain(8 * blocks), wrapped(8 * blocks + 8), out(8 * blocks);
    for (auto& b : kek) b = static_cast<uint8_t>(rng());
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // OpenSSL refuses wrap ciphers through the EVP interface unless this flag is set, so it has to
    // come before the init call.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    int len = 0;
    // The null IV selects the default integrity value of eight A6 bytes, the one
    // wlan_sec_aes_unwrap checks for.
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, kek.data(), nullptr), 1);
    // The key wrap treats its input as one unit, so all of the plaintext goes into a single
    // update; the output is 8 bytes longer.
    ASSERT_EQ(EVP_EncryptUpdate(ctx, wrapped.data(), &len, plain.data(), static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(static_cast<size_t>(len), wrapped.size());
    ASSERT_EQ(wlan_sec_aes_unwrap(1, kek.data(), wrapped.data(), static_cast<uint32_t>(wrapped.size()), out.data()), 0u);
    ASSERT_EQ(out, plain) << round;
  }
}

}  // namespace
