#include "md5.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

md5_ctx_type Fresh() {
  md5_ctx_type ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.state[0] = MD5_INIT_STATE_A;
  ctx.state[1] = MD5_INIT_STATE_B;
  ctx.state[2] = MD5_INIT_STATE_C;
  ctx.state[3] = MD5_INIT_STATE_D;
  return ctx;
}

std::string Hex(const uint8_t d[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kDigits[d[i] >> 4];
    s += kDigits[d[i] & 15];
  }
  return s;
}

// Feeds the message in pieces of `piece` bytes (0: all at once).
std::string Digest(const std::string& msg, size_t piece) {
  md5_ctx_type ctx = Fresh();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(msg.data());
  size_t step = piece == 0 ? msg.size() : piece;
  for (size_t off = 0; off < msg.size(); off += step) {
    size_t n = msg.size() - off < step ? msg.size() - off : step;
    md5_update(&ctx, p + off, static_cast<uint32_t>(n));
  }
  uint8_t d[16];
  md5_final(d, &ctx);
  return Hex(d);
}

TEST(Md5, Rfc1321TestSuiteInAnyPieceSize) {
  const struct {
    const char* msg;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& t : suite) {
    for (size_t piece : {0, 1, 3, 55, 56, 63, 64, 65}) {
      EXPECT_EQ(Digest(t.msg, piece), t.digest) << '"' << t.msg << "\" in pieces of " << piece;
    }
  }
}

TEST(Md5, FinalClearsTheContext) {
  md5_ctx_type ctx = Fresh();
  md5_update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t d[16];
  md5_final(d, &ctx);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Md5, BitCountCarriesIntoHighWord) {
  md5_ctx_type ctx = Fresh();
  ctx.count[0] = 0xFFFFFFF8u;  // one byte short of a carry
  md5_update(&ctx, reinterpret_cast<const uint8_t*>("xy"), 2);
  EXPECT_EQ(ctx.count[0], 8u);
  EXPECT_EQ(ctx.count[1], 1u);
}

}  // namespace
