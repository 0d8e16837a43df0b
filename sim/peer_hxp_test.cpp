// The message protocol's wire format as the peers build and check it: the 7-byte
// header {control, transaction, message id, body length} (little-endian words), TLVs
// of {type, u16 length, value}, and the value encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_hxp.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace hxp = sim::hxp;

TEST(HxpWire, ValueEncodings) {
  EXPECT_EQ(hxp::u16(0xa1b2), (Bytes{0xb2, 0xa1}));
  EXPECT_EQ(hxp::u32(0x11223344), (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(hxp::result(1, 0x13), (Bytes{0x01, 0x00, 0x13, 0x00}));
  // Four different bytes, so neither a swapped byte order nor swapped fields could pass.
  EXPECT_EQ(hxp::result(0x0102, 0x0304), (Bytes{0x02, 0x01, 0x04, 0x03}));
  EXPECT_EQ(hxp::counted8({}), (Bytes{0}));
  EXPECT_EQ(hxp::counted8({7, 8, 9}), (Bytes{3, 7, 8, 9}));
  EXPECT_EQ(hxp::counted16({5, 6}), (Bytes{2, 0, 5, 6}));
  // A count of 300 is 0x012c, so it needs both count bytes, 0x2c then 0x01, and the size is 2 +
  // 300.
  EXPECT_EQ(hxp::counted16(Bytes(300, 1)).size(), 302u);
  EXPECT_EQ(hxp::counted16(Bytes(300, 1))[0], 0x2cu);
  EXPECT_EQ(hxp::counted16(Bytes(300, 1))[1], 0x01u);
  EXPECT_EQ(hxp::name("ab"), (Bytes{2, 'a', 'b'}));
}

TEST(HxpWire, EncodeLaysOutHeaderAndTlvs) {
  hxp::Message m;
  m.ctl = 2;
  m.txn = 0x0102;
  m.msg_id = 0x0304;
  // Three value sizes: 4 bytes, none, and 256, whose length 0x0100 shows only in the high byte.
  // With 3 bytes of type and length each, the TLVs take 7 + 3 + 259 = 269 = 0x010d bytes.
  m.tlvs = {{0x02, {1, 0, 0, 0}}, {0x10, {}}, {0x11, Bytes(256, 0xab)}};
  const Bytes b = hxp::encode(m);
  // Fatal on a mismatch, because the slices below reach up to byte 20.
  ASSERT_EQ(b.size(), 7u + 7 + 3 + 259);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{2, 0x02, 0x01, 0x04, 0x03, 0x0d, 0x01}));  // body 269
  EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 17), (Bytes{0x02, 4, 0, 1, 0, 0, 0, 0x10, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 17, b.begin() + 20), (Bytes{0x11, 0x00, 0x01}));
  EXPECT_EQ(b.back(), 0xabu);
  EXPECT_EQ(hxp::encode({}), (Bytes{0, 0, 0, 0, 0, 0, 0}));

  hxp::Message back;
  ASSERT_TRUE(hxp::parse(b, &back));
  EXPECT_EQ(back.ctl, 2u);
  EXPECT_EQ(back.txn, 0x0102u);
  EXPECT_EQ(back.msg_id, 0x0304u);
  ASSERT_EQ(back.tlvs.size(), 3u);
  EXPECT_EQ(back.tlvs[0].type, 0x02u);
  EXPECT_EQ(back.tlvs[0].value, (Bytes{1, 0, 0, 0}));
  EXPECT_TRUE(back.tlvs[1].value.empty());
  EXPECT_EQ(back.tlvs[2].value, Bytes(256, 0xab));
  ASSERT_NE(back.find(0x11), nullptr);
  EXPECT_EQ(back.find(0x11)->value.size(), 256u);
  // Comparing addresses shows that find returns the element inside tlvs, not a copy, and that an
  // empty value still counts as found.
  EXPECT_EQ(back.find(0x10), &back.tlvs[1]);
  EXPECT_EQ(back.find(0x12), nullptr);
}

TEST(HxpWire, ParseRefusesWhatDoesNotTileTheBody) {
  struct Row {
    const char* what;
    Bytes bytes;
    const char* why;  // nullptr: accepted
  };
  // The length word sits at bytes 5 and 6, the body after it. "length's high byte" announces
  // 0x0103 = 259 for a body of 3, and "value's high length byte" claims 258 value bytes where 2
  // remain; a parser that read only the low bytes would accept both.
  const Row rows[] = {
      {"header only", {0, 1, 0, 2, 0, 0, 0}, nullptr},
      {"a request", {0, 1, 0, 2, 0, 3, 0, 5, 0, 0}, nullptr},
      {"an indication", {4, 1, 0, 2, 0, 3, 0, 5, 0, 0}, nullptr},
      {"six bytes", {0, 1, 0, 2, 0, 0}, "short header"},
      {"control 1", {1, 1, 0, 2, 0, 0, 0}, "control flag"},
      {"control 3", {3, 1, 0, 2, 0, 0, 0}, "control flag"},
      {"control 6", {6, 1, 0, 2, 0, 0, 0}, "control flag"},
      {"length one short", {0, 1, 0, 2, 0, 2, 0, 5, 0, 0}, "message length differs from the body"},
      {"length one long", {0, 1, 0, 2, 0, 4, 0, 5, 0, 0}, "message length differs from the body"},
      {"length's high byte", {0, 1, 0, 2, 0, 3, 1, 5, 0, 0}, "message length differs from the body"},
      {"two header bytes", {0, 1, 0, 2, 0, 2, 0, 5, 0}, "body ends inside a TLV header"},
      {"value one short", {0, 1, 0, 2, 0, 4, 0, 5, 2, 0, 9}, "TLV runs past the body"},
      {"value exact", {0, 1, 0, 2, 0, 5, 0, 5, 2, 0, 9, 8}, nullptr},
      {"value's high length byte", {0, 1, 0, 2, 0, 5, 0, 5, 2, 1, 9, 8}, "TLV runs past the body"},
  };
  for (const Row& r : rows) {
    hxp::Message m;
    // Markers set beforehand show what parse wrote: a refusal must leave the message id at 0xeeee,
    // and a success must leave the reason alone.
    m.msg_id = 0xeeee;
    std::string why = "untouched";
    const bool ok = hxp::parse(r.bytes, &m, &why);
    EXPECT_EQ(ok, r.why == nullptr) << r.what;
    if (r.why) {
      EXPECT_EQ(why, r.why) << r.what;
      EXPECT_EQ(m.msg_id, 0xeeeeu) << r.what << ": the output is left alone";
    } else {
      EXPECT_EQ(why, "untouched") << r.what;
      EXPECT_EQ(m.txn, 1u) << r.what;
      EXPECT_EQ(m.msg_id, 2u) << r.what;
    }
  }
  hxp::Message m;
  // The reason pointer is null here, so the refusal must not write through it.
  EXPECT_FALSE(hxp::parse({9}, &m));  // no reason asked for
  // Unequal bytes in transaction and id: a big-endian read would give 0x3412 and 0x7856.
  ASSERT_TRUE(hxp::parse({0, 0x34, 0x12, 0x78, 0x56, 5, 0, 5, 2, 0, 9, 8}, &m));
  EXPECT_EQ(m.txn, 0x1234u);
  EXPECT_EQ(m.msg_id, 0x5678u);
  ASSERT_EQ(m.tlvs.size(), 1u);
  EXPECT_EQ(m.tlvs[0].value, (Bytes{9, 8}));
}

}  // namespace
