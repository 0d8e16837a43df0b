// The message codec against hand-written service tables: the ping response of
// the worked example, an object that uses every element flag, the received-body
// edge cases, parents and versions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hxp_idl.h"
#include "hxp_idl_test_tables.h"

namespace {

using bytes = std::vector<uint8_t>;

using namespace hxp_idl_tables;

void put(bytes& s, uint32_t off, std::initializer_list<uint8_t> b) { std::copy(b.begin(), b.end(), s.begin() + off); }
void put32(bytes& s, uint32_t off, uint32_t v) { put(s, off, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

}  // namespace

TEST(HxpIdl, PingResponseEncodesAsTheWorkedExampleAndDecodesBack) {
  bytes s(32, 0);
  s[8] = 1;
  put(s, 9, {'p', 'o', 'n', 'g'});
  uint8_t out[64];
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 32, out, sizeof out, &n), 0);
  EXPECT_EQ(bytes(out, out + n), (bytes{0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'}));
  hxp_header h = {HXP_CTL_RESPONSE, 5, 0x20, static_cast<uint16_t>(n)};
  uint8_t hdr[7];
  hxp_header_encode(&h, hdr);
  EXPECT_EQ(bytes(hdr, hdr + 7), (bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x0E, 0x00}));
  bytes back(32, 0xAA);
  ASSERT_EQ(hxp_idl_decode_message(&kService, HXP_IDL_RESPONSE, 0x20, out, n, back.data(), 32), 0);
  EXPECT_EQ(back, s);
  // The structure given must hold the message's.
  EXPECT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 31, out, sizeof out, &n),
            HXP_IDL_TOO_SMALL);
  EXPECT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 32, out, 10, &n),
            HXP_IDL_LENGTH_ERROR);
}

TEST(HxpIdl, EveryElementFlagRoundTrips) {
  bytes s(kAllFlagsSize, 0);
  put32(s, 4, 3);
  put(s, 8, {1, 0, 2, 0, 0xFF, 0xFF});  // u16 1, 2, 0xFFFF
  put32(s, 0x6C, 2);
  put(s, 0x70, {0xAB, 0xCD});
  s[0x7F] = 1;
  put32(s, 0x80, 2);
  put32(s, 0x84, 0x11223344);
  put32(s, 0x88, 5);
  s[0x93] = 1;
  put(s, 0x94, {9, 8, 7});  // 3 elements: the count of TLV 0x01
  s[0xD8] = 1;
  put32(s, 0xDC, 4);
  s[0xEC] = 1;
  put(s, 0xF0, {'h', 0, 'i', 0});
  s[0x1FF] = 1;
  put32(s, 0x200, 0xFFFFFFFEu);  // -2
  s[0xFFFF] = 1;
  put32(s, 0x10000, 0xFFFE);
  s[0x2FC] = 1;
  put(s, 0x300, {5, 0, 0, 0, 'a', 'b', 0});
  put(s, 0x310, {6, 0, 0, 0, 0});
  s[0x3FF] = 1;
  put(s, 0x400, {0x20, 0x03});  // 800
  std::vector<uint8_t> out(4096);
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_REQUEST, 0x01, s.data(), kAllFlagsSize, out.data(),
                                   static_cast<uint32_t>(out.size()), &n), 0);
  out.resize(n);
  const bytes want = {
      0x01, 0x08, 0x00, 0x03, 0x00, 1, 0, 2, 0, 0xFF, 0xFF,       // COUNT16 prefix
      0x02, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD,       // COUNT32 prefix
      0x10, 0x08, 0x00, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0,       // no prefix
      0x11, 0x03, 0x00, 9, 8, 7,                                  // count from the field
      0x12, 0x01, 0x00, 0x04,                                     // only the count
      0x13, 0x04, 0x00, 'h', 0, 'i', 0,                           // wide string, no prefix at the top
      0x14, 0x01, 0x00, 0xFE,                                     // enum8
      0x15, 0x02, 0x00, 0xFE, 0xFF,                               // enum16
      0x16, 0x06, 0x00, 5, 2, 'a', 'b', 6, 0,                     // structures, inner string prefixed
      0x17, 0x02, 0x00, 0x20, 0x03};
  EXPECT_EQ(out, want) << [&] {
    std::string t;
    char b[4];
    for (uint8_t x : out) std::snprintf(b, sizeof b, "%02x ", x), t += b;
    return t;
  }();
  bytes back(kAllFlagsSize, 0x5A);
  ASSERT_EQ(hxp_idl_decode_message(&kService, HXP_IDL_REQUEST, 0x01, out.data(), n, back.data(), kAllFlagsSize), 0);
  // Signed and unsigned enumerations widen differently; the rest is as sent.
  EXPECT_EQ(back[0x203], 0xFF);
  EXPECT_EQ(back[0x10002], 0x00);
  EXPECT_EQ(back, s);
}

TEST(HxpIdl, ArraysAboveTheirMaximumAndRangeChecksAreRefused) {
  bytes s(kAllFlagsSize, 0);
  put32(s, 4, 51);
  uint8_t out[1024];
  uint32_t n;
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 1, s.data(), kAllFlagsSize, out, sizeof out, &n),
            HXP_IDL_ARRAY_TOO_LONG);
  put32(s, 4, 0);
  s[0x3FF] = 1;
  put(s, 0x400, {0xE9, 0x03});  // 1001
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 1, s.data(), kAllFlagsSize, out, sizeof out, &n),
            HXP_IDL_RANGE_ERROR);
  // Decoding: 7 is changed to 8, 9 marks the TLV absent, above 1000 ends with the check's result.
  struct Case {
    uint8_t value;
    int32_t rc;
    uint8_t valid, stored;
  } cases[] = {{7, 0, 1, 8}, {9, 0, 0, 9}, {5, 0, 1, 5}};
  for (const Case& c : cases) {
    const bytes body = {0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x17, 0x02, 0x00, c.value, 0x00};
    bytes back(kAllFlagsSize);
    EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, body.data(), static_cast<uint32_t>(body.size()), back.data(),
                                     kAllFlagsSize), c.rc);
    EXPECT_EQ(back[0x3FF], c.valid) << int(c.value);
    EXPECT_EQ(back[0x400], c.stored) << int(c.value);
  }
  const bytes big = {0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x17, 0x02, 0x00, 0xE9, 0x03};
  bytes back(kAllFlagsSize);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, big.data(), 17, back.data(), kAllFlagsSize), 1);
}

TEST(HxpIdl, ReceivedBodiesAreJudgedByTheirTlvs) {
  // Mandatory 0x01 (empty array) and 0x02 (empty array) first, then the case's TLVs.
  const bytes base = {0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    bytes tail;
    int32_t rc;
  } cases[] = {
      {"unknown optional skipped", {0x30, 0x02, 0x00, 1, 2}, 0},
      {"unknown mandatory", {0x05, 0x00, 0x00}, HXP_IDL_UNKNOWN_MANDATORY},
      {"repeated", {0x01, 0x02, 0x00, 0x00, 0x00}, HXP_IDL_DUPLICATE_TLV},
      {"ends inside a header", {0x10, 0x01}, HXP_IDL_LENGTH_ERROR},
      {"ends inside a value", {0x10, 0x08, 0x00, 1, 2}, HXP_IDL_LENGTH_ERROR},
      {"value longer than the element", {0x14, 0x02, 0x00, 1, 2}, HXP_IDL_LENGTH_ERROR},
      {"count prefix past the TLV", {0x16, 0x00, 0x00}, HXP_IDL_LENGTH_ERROR},
      {"array above its maximum", {0x11, 0x41, 0x00}, HXP_IDL_LENGTH_ERROR},
      {"inner string above its maximum", {0x16, 0x0C, 0x00, 1, 9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0},
       HXP_IDL_ARRAY_TOO_LONG},
  };
  for (const Case& c : cases) {
    bytes body = base;
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    bytes s(kAllFlagsSize);
    EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, body.data(), static_cast<uint32_t>(body.size()), s.data(),
                                     kAllFlagsSize), c.rc) << c.what;
  }
  bytes s(kAllFlagsSize);
  const bytes only_second = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, only_second.data(), 7, s.data(), kAllFlagsSize),
            HXP_IDL_MISSING_TLV);
  // A response that reports failure may leave its other mandatory TLVs out; a successful one may not.
  const bytes failed = {0x10, 0x04, 0x00, 'p', 'o', 'n', 'g', 0x02, 0x04, 0x00, 0x01, 0x00, 0x03, 0x00};
  const bytes empty = {0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'};
  bytes r(32);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, failed.data(), 14, r.data(), 32), 0);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, empty.data(), 7, r.data(), 32), HXP_IDL_MISSING_TLV);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x21, empty.data(), 7, r.data(), 32), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 3, 0x20, empty.data(), 7, r.data(), 32), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, nullptr, 7, r.data(), 32), HXP_IDL_BAD_PARAM);
  // A message without a body decodes an empty one.
  EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 0x05, nullptr, 0, nullptr, 0), 0);
}

TEST(HxpIdl, VersionsParentsAndAccessors) {
  for (uint32_t lib : {0u, 7u}) {
    hxp_service_object bad = make_service(lib);
    uint8_t buf[8];
    uint32_t v = 0;
    EXPECT_EQ(hxp_idl_encode_message(&bad, 1, 0x20, buf, 8, buf, 8, &v), HXP_IDL_BAD_VERSION);
    EXPECT_EQ(hxp_idl_decode_message(&bad, 1, 0x20, buf, 0, buf, 8), HXP_IDL_BAD_VERSION);
    EXPECT_EQ(hxp_idl_service_id(&bad, &v), HXP_IDL_BAD_VERSION);
    EXPECT_EQ(hxp_idl_max_service_len(&bad, &v), HXP_IDL_BAD_VERSION);
  }
  uint32_t v = 0;
  EXPECT_EQ(hxp_idl_service_id(&kService, &v), 0);
  EXPECT_EQ(v, 0x0Fu);
  EXPECT_EQ(hxp_idl_max_service_len(&kService, &v), 0);
  EXPECT_EQ(v, 65271u);
  EXPECT_EQ(hxp_idl_message_max_len(&kService, 1, 0x20, &v), 0);
  EXPECT_EQ(v, 21u);
  v = 0;
  EXPECT_EQ(hxp_idl_get_max_message_len(&kService, 0, 0x01, &v), 0);
  EXPECT_EQ(v, 2000u);
  EXPECT_EQ(hxp_idl_get_max_message_len(&kService, 0, 0x02, &v), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_max_c_size(&kService, &v), 0);
  EXPECT_EQ(v, kAllFlagsSize);
  hxp_service_object old = make_service(4);
  EXPECT_EQ(hxp_idl_minor_version_of(&old, &v), HXP_IDL_NOT_SUPPORTED);
  EXPECT_EQ(hxp_idl_service_id(nullptr, &v), HXP_IDL_BAD_PARAM);
  // A child with no messages of its own finds the parent's.
  const hxp_type_table empty_table = {0, 0, 1, nullptr, nullptr, nullptr, nullptr};
  hxp_service_object child = {6, 1, 0x10, 0, {0, 0, 0}, {nullptr, nullptr, nullptr}, &empty_table, 0, nullptr};
  EXPECT_EQ(hxp_idl_message_c_size(&child, 1, 0x20, &v), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_set_parent(&child, &kService), 0);
  EXPECT_EQ(hxp_idl_parent_of(&child), &kService);
  EXPECT_EQ(hxp_idl_message_c_size(&child, 1, 0x20, &v), 0);
  EXPECT_EQ(v, 32u);
  EXPECT_EQ(hxp_idl_set_parent(&old, &kService), HXP_IDL_NOT_SUPPORTED);
  hxp_service_object grandchild = child;
  EXPECT_EQ(hxp_idl_set_parent(&grandchild, &child), HXP_IDL_BAD_PARAM);  // one level only
  uint8_t tlv[7];
  EXPECT_EQ(hxp_idl_encode_result_tlv(1, 0x3A, tlv, 7), 0);
  EXPECT_EQ(bytes(tlv, tlv + 7), (bytes{0x02, 0x04, 0x00, 0x01, 0x00, 0x3A, 0x00}));
  EXPECT_EQ(hxp_idl_encode_result_tlv(1, 0, tlv, 6), HXP_IDL_BAD_PARAM);
}
