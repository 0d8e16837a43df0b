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

// Overwrites bytes of a structure image in place. The vector must already be long enough, as
// nothing is grown or checked here. Tests build images by offset, so they depend on the layout in
// the tables and not on a compiler's padding.
void put(bytes& s, uint32_t off, std::initializer_list<uint8_t> b) { std::copy(b.begin(), b.end(), s.begin() + off); }
// Stores the value low byte first, the order in which the codec loads and stores counts and
// widened enumerations.
void put32(bytes& s, uint32_t off, uint32_t v) { put(s, off, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

}  // namespace

TEST(HxpIdl, PingResponseEncodesAsTheWorkedExampleAndDecodesBack) {
  bytes s(32, 0);
  // The valid flag of the optional string that starts at the next byte. Without it the encoder
  // would leave TLV 0x10 out.
  s[8] = 1;
  put(s, 9, {'p', 'o', 'n', 'g'});
  uint8_t out[64];
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 32, out, sizeof out, &n), 0);
  // The zeroed result structure takes 3 header bytes plus two 2-byte enumerations, and the string
  // takes 3 plus 4. That makes 14, the 0x0E in the header below.
  EXPECT_EQ(bytes(out, out + n), (bytes{0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'}));
  hxp_header h = {HXP_CTL_RESPONSE, 5, 0x20, static_cast<uint16_t>(n)};
  uint8_t hdr[7];
  hxp_header_encode(&h, hdr);
  EXPECT_EQ(bytes(hdr, hdr + 7), (bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x0E, 0x00}));
  // The filler shows that decoding clears the structure first; otherwise the bytes no TLV covers
  // would differ from s.
  bytes back(32, 0xAA);
  ASSERT_EQ(hxp_idl_decode_message(&kService, HXP_IDL_RESPONSE, 0x20, out, n, back.data(), 32), 0);
  EXPECT_EQ(back, s);
  // The structure given must hold the message's.
  EXPECT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 31, out, sizeof out, &n),
            HXP_IDL_TOO_SMALL);
  // After the 7-byte result TLV just the 3 bytes of the next header fit, so the failure is in the
  // value and gives a length error rather than too small.
  EXPECT_EQ(hxp_idl_encode_message(&kService, HXP_IDL_RESPONSE, 0x20, s.data(), 32, out, 10, &n),
            HXP_IDL_LENGTH_ERROR);
}

TEST(HxpIdl, EveryElementFlagRoundTrips) {
  bytes s(kAllFlagsSize, 0);
  // The element count, stored as a 4-byte integer ahead of the array it belongs to.
  put32(s, 4, 3);
  put(s, 8, {1, 0, 2, 0, 0xFF, 0xFF});  // u16 1, 2, 0xFFFF
  put32(s, 0x6C, 2);
  put(s, 0x70, {0xAB, 0xCD});
  s[0x7F] = 1;
  put32(s, 0x80, 2);
  put32(s, 0x84, 0x11223344);
  put32(s, 0x88, 5);
  s[0x93] = 1;
  // This array has no count of its own on the wire or in its TLV. The decoder relies on TLV 0x01
  // having come first.
  put(s, 0x94, {9, 8, 7});  // 3 elements: the count of TLV 0x01
  s[0xD8] = 1;
  // Just this 4 is sent, as one byte, and decoding puts it back without touching any elements.
  put32(s, 0xDC, 4);
  s[0xEC] = 1;
  put(s, 0xF0, {'h', 0, 'i', 0});
  s[0x1FF] = 1;
  put32(s, 0x200, 0xFFFFFFFEu);  // -2
  s[0xFFFF] = 1;
  // The offset does not fit in 16 bits, so this element needs the 3-byte offset form. Its value
  // has the top bit of a 2-byte enumeration set but must not be extended as a negative.
  put32(s, 0x10000, 0xFFFE);
  s[0x2FC] = 1;
  // The first of two structures 16 bytes apart. Its 4-byte first member shrinks to one byte on the
  // wire, and its string goes out behind a count.
  put(s, 0x300, {5, 0, 0, 0, 'a', 'b', 0});
  // The second structure has an empty string, which still sends a count of 0.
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
  // Nonzero filler, so a gap or terminator that decoding failed to clear would show up in the
  // comparison with s.
  bytes back(kAllFlagsSize, 0x5A);
  ASSERT_EQ(hxp_idl_decode_message(&kService, HXP_IDL_REQUEST, 0x01, out.data(), n, back.data(), kAllFlagsSize), 0);
  // Signed and unsigned enumerations widen differently; the rest is as sent.
  EXPECT_EQ(back[0x203], 0xFF);
  // The third byte of the unsigned value stays 0, whereas the top byte of the signed one above was
  // filled with ones.
  EXPECT_EQ(back[0x10002], 0x00);
  EXPECT_EQ(back, s);
}

TEST(HxpIdl, ArraysAboveTheirMaximumAndRangeChecksAreRefused) {
  bytes s(kAllFlagsSize, 0);
  // One more element than the array's maximum, so the count is refused before any element is read.
  put32(s, 4, 51);
  uint8_t out[1024];
  uint32_t n;
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 1, s.data(), kAllFlagsSize, out, sizeof out, &n),
            HXP_IDL_ARRAY_TOO_LONG);
  // The count goes back to 0 so that the next failure can come from the range check alone.
  put32(s, 4, 0);
  s[0x3FF] = 1;
  put(s, 0x400, {0xE9, 0x03});  // 1001
  // Encoding turns a refusal by the check function into its own range error. The decode at the end
  // of this test returns the function's result instead.
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 1, s.data(), kAllFlagsSize, out, sizeof out, &n),
            HXP_IDL_RANGE_ERROR);
  // Decoding: 7 is changed to 8, 9 marks the TLV absent, above 1000 ends with the check's result.
  struct Case {
    uint8_t value;
    int32_t rc;
    uint8_t valid, stored;
  } cases[] = {{7, 0, 1, 8}, {9, 0, 0, 9}, {5, 0, 1, 5}};
  for (const Case& c : cases) {
    // Two empty mandatory arrays come first, 5 and 7 bytes long, so that the outcome depends on
    // TLV 0x17. The value 9 stays stored even though its valid flag is cleared.
    const bytes body = {0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x17, 0x02, 0x00, c.value, 0x00};
    bytes back(kAllFlagsSize);
    EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, body.data(), static_cast<uint32_t>(body.size()), back.data(),
                                     kAllFlagsSize), c.rc);
    EXPECT_EQ(back[0x3FF], c.valid) << int(c.value);
    EXPECT_EQ(back[0x400], c.stored) << int(c.value);
  }
  const bytes big = {0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x17, 0x02, 0x00, 0xE9, 0x03};
  bytes back(kAllFlagsSize);
  // The 1 comes from the check function itself and passes through the decoder unchanged.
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
      {"one byte after the last TLV", {0x10}, HXP_IDL_LENGTH_ERROR},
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
    // A fresh structure for each case, though decoding would clear a reused one as well.
    bytes s(kAllFlagsSize);
    EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, body.data(), static_cast<uint32_t>(body.size()), s.data(),
                                     kAllFlagsSize), c.rc) << c.what;
  }
  bytes s(kAllFlagsSize);
  // TLV 0x02 alone is well formed, so the loop over the body succeeds and it is the final pass
  // over mandatory TLVs that finds 0x01 missing.
  const bytes only_second = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 1, only_second.data(), 7, s.data(), kAllFlagsSize),
            HXP_IDL_MISSING_TLV);
  // A response that reports failure may leave its other mandatory TLVs out; a successful one may not.
  const bytes failed = {0x10, 0x04, 0x00, 'p', 'o', 'n', 'g', 0x02, 0x04, 0x00, 0x01, 0x00, 0x03, 0x00};
  // No result TLV at all. The result byte then stays 0, the response counts as successful, and the
  // missing TLV is reported.
  const bytes empty = {0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'};
  bytes r(32);
  // The optional TLV precedes the result here: the body is matched by type, so its order is free.
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, failed.data(), 14, r.data(), 32), 0);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, empty.data(), 7, r.data(), 32), HXP_IDL_MISSING_TLV);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x21, empty.data(), 7, r.data(), 32), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_decode_message(&kService, 3, 0x20, empty.data(), 7, r.data(), 32), HXP_IDL_BAD_PARAM);
  // A null body is refused because its length is not 0; the last check of this test shows the pair
  // with length 0 being accepted.
  EXPECT_EQ(hxp_idl_decode_message(&kService, 1, 0x20, nullptr, 7, r.data(), 32), HXP_IDL_BAD_PARAM);
  // A message without a body decodes an empty one.
  EXPECT_EQ(hxp_idl_decode_message(&kService, 0, 0x05, nullptr, 0, nullptr, 0), 0);
}

TEST(HxpIdl, VersionsParentsAndAccessors) {
  // The values just outside the accepted range of 1 to 6.
  for (uint32_t lib : {0u, 7u}) {
    hxp_service_object bad = make_service(lib);
    uint8_t buf[8];
    uint32_t v = 0;
    // The version is tested before the message is looked up, so the 8-byte structure, too short
    // for this message, does not matter.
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
  // Cleared so that the value expected next must have been written by this call.
  v = 0;
  EXPECT_EQ(hxp_idl_get_max_message_len(&kService, 0, 0x01, &v), 0);
  EXPECT_EQ(v, 2000u);
  EXPECT_EQ(hxp_idl_get_max_message_len(&kService, 0, 0x02, &v), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_max_c_size(&kService, &v), 0);
  EXPECT_EQ(v, kAllFlagsSize);
  hxp_service_object old = make_service(4);
  // The object is valid, but version 4 is too old to have a minor version.
  EXPECT_EQ(hxp_idl_minor_version_of(&old, &v), HXP_IDL_NOT_SUPPORTED);
  EXPECT_EQ(hxp_idl_service_id(nullptr, &v), HXP_IDL_BAD_PARAM);
  // A child with no messages of its own finds the parent's.
  const hxp_type_table empty_table = {0, 0, 1, nullptr, nullptr, nullptr, nullptr};
  hxp_service_object child = {6, 1, 0x10, 0, {0, 0, 0}, {nullptr, nullptr, nullptr}, &empty_table, 0, nullptr};
  // Before it is linked the child has neither messages nor a parent to ask, so the lookup fails.
  // The same query succeeds after the link.
  EXPECT_EQ(hxp_idl_message_c_size(&child, 1, 0x20, &v), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_set_parent(&child, &kService), 0);
  EXPECT_EQ(hxp_idl_parent_of(&child), &kService);
  EXPECT_EQ(hxp_idl_message_c_size(&child, 1, 0x20, &v), 0);
  EXPECT_EQ(v, 32u);
  EXPECT_EQ(hxp_idl_set_parent(&old, &kService), HXP_IDL_NOT_SUPPORTED);
  // The copy is a valid child. The refusal comes from the intended parent, which by now has a
  // parent of its own.
  hxp_service_object grandchild = child;
  EXPECT_EQ(hxp_idl_set_parent(&grandchild, &child), HXP_IDL_BAD_PARAM);  // one level only
  uint8_t tlv[7];
  EXPECT_EQ(hxp_idl_encode_result_tlv(1, 0x3A, tlv, 7), 0);
  EXPECT_EQ(bytes(tlv, tlv + 7), (bytes{0x02, 0x04, 0x00, 0x01, 0x00, 0x3A, 0x00}));
  // One byte short of the fixed length.
  EXPECT_EQ(hxp_idl_encode_result_tlv(1, 0, tlv, 6), HXP_IDL_BAD_PARAM);
}

namespace {

// A second service: an 8-byte integer, a fixed array, range checks that read their
// index, a response with two mandatory TLVs, a type index above 255 and entries
// that name no message.
// Request 0x30 {u64 at 0; u32[2] at 8; u8 valid; i16 at 18 (check 1); u8 valid at 20; string[5] at 24}.
const uint8_t kWideReq[] = {
    0x01, 0x03, 0x00,                                            // 0x01: u64 at 0
    0x02, 0x42, 0x08, 0x02,                                      // 0x02: u32[2] at 8
    0x42, 0x10, 0x09, 0x80, 0x40, 0x12, 0x01, 0x00, 0x00, 0x00,  // 0x10: i16 at 18, check 1, valid at 16
    0xC4, 0x11, 0x46, 0x18, 0x05};                               // 0x11: string[5] at 24, valid at 20
// {result structure of the common table at 0; u32 at 8}, both mandatory.
const uint8_t kTwoMandatory[] = {0x02, 0x07, 0x00, 0x00, 0x01, 0x81, 0x02, 0x08};
// A structure of type 0x101 (a u16) at 0, and one of type 0x102 (past the table).
const uint8_t kHighType[] = {0x81, 0x07, 0x00, 0x01, 0x10};
// The reference bytes 0x02 0x10 give index 0x102, equal to the number of types in the table and so
// the first one out of range.
const uint8_t kPastTypes[] = {0x81, 0x07, 0x00, 0x02, 0x10};
// A u8 at offset 0: one flag byte, one offset byte, then the end marker.
const uint8_t kU8Elem[] = {0x00, 0x00, HXP_IDL_END_OF_TYPE};
const uint8_t kU16Elem[] = {0x01, 0x00, HXP_IDL_END_OF_TYPE};

int accept_all(void*) { return 0; }
// Looks at the low byte, which is enough to tell odd from even in a little-endian copy. The
// positive 1 makes decoding stop and return 1.
int reject_odd(void* v) { return *static_cast<uint8_t*>(v) & 1; }
// The wide request refers to index 1. Index 0 accepts everything, so a codec that ignored the
// index would let an odd value through and fail the tests.
const hxp_range_check_fn kMoreRanges[] = {accept_all, reject_odd};

// Structure size and TLV list of messages 0 to 4. The last has a size but no list, so it encodes
// to nothing.
const hxp_message_desc kMoreMsgs[] = {{32, kWideReq}, {12, kTwoMandatory}, {8, kHighType}, {8, kPastTypes},
                                      {40, nullptr}};
// Sorted by id, as the lookup requires. 0x35 refers to message 5, one past the end, and 0x36 to
// message 0 of the common table.
const hxp_service_msg_entry kMoreReqs[] = {{0x30, 0x000, 33}, {0x31, 0x001, 7}, {0x32, 0x002, 5}, {0x33, 0x003, 5},
                                           {0x34, 0x004, 0},  {0x35, 0x005, 0}, {0x36, 0x1000, 0}};
// The same message as request 0x31, so one structure can be decoded both as a response and as a
// request.
const hxp_service_msg_entry kMoreResps[] = {{0x30, 0x001, 14}};

// Two services that differ just in having range checks or not. The tables and objects point into
// the instance itself, so a copy would keep pointing at the original; tests construct one and use
// it where it is.
struct MoreService {
  std::vector<hxp_type_desc> types;
  hxp_type_table table{}, unchecked{};
  const hxp_type_table* refs[2] = {&table, &kCommon};
  const hxp_type_table* unchecked_refs[2] = {&unchecked, &kCommon};
  hxp_service_object svc{}, svc_unchecked{};
  // Fills the table with 0x102 one-byte types and then replaces the last. If a reference lost its
  // high index bits it would land on a u8 and send one byte instead of two.
  MoreService() : types(0x102, hxp_type_desc{1, kU8Elem}) {
    types[0x101] = {2, kU16Elem};
    table = {0x102, 5, 2, types.data(), kMoreMsgs, refs, kMoreRanges};
    unchecked = table;
    // The copied table still points to the checked one's references, so it gets its own, with
    // itself as entry 0.
    unchecked.refs = unchecked_refs;
    unchecked.range_checks = nullptr;
    svc = {5, 1, 0x42, 100, {7, 1, 0}, {kMoreReqs, kMoreResps, nullptr}, &table, 2, nullptr};
    svc_unchecked = svc;
    svc_unchecked.types = &unchecked;
  }
};

// Image of request 0x30 with both optional members marked present. The string is copied without
// its terminator, relying on the zero fill, and there is room for 7 characters and a terminator.
bytes wide_struct(uint16_t i16, const char* str) {
  bytes s(32, 0);
  put(s, 0, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
  put32(s, 8, 0x11223344);
  put32(s, 12, 0xAABBCCDD);
  s[16] = 1;
  put(s, 18, {uint8_t(i16), uint8_t(i16 >> 8)});
  s[20] = 1;
  // Deliberately not limited to the declared maximum of 5, so a test can build a string that is
  // too long.
  std::memcpy(&s[24], str, std::strlen(str));
  return s;
}

// The encoding of wide_struct(0xFFFE, "hey"): TLVs of 11, 11, 5 and 6 bytes, 33 in all. Tests use
// the first 22 bytes as a body with just the mandatory TLVs.
const bytes kWideBody = {0x01, 0x08, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                         0x02, 0x08, 0x00, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA,
                         0x10, 0x02, 0x00, 0xFE, 0xFF,
                         0x11, 0x03, 0x00, 'h', 'e', 'y'};

}  // namespace

TEST(HxpIdl, WideIntegersFixedArraysAndEveryOutputLength) {
  MoreService m;
  bytes s = wide_struct(0xFFFE, "hey");
  bytes out(64, 0);
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, out.data(), 64, &n), 0);
  // 0xFFFE is even, so the range check on the 16-bit member lets it pass.
  EXPECT_EQ(bytes(out.begin(), out.begin() + n), kWideBody);
  bytes back(32, 0x5A);
  ASSERT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, kWideBody.data(), 33, back.data(), 32), 0);
  EXPECT_EQ(back, s);
  // Each TLV needs its 3 header bytes (else -41), then room for all of its value (else -45).
  struct Len {
    uint32_t out_len;
    int32_t rc;
  } lens[] = {{2, HXP_IDL_TOO_SMALL},  {3, HXP_IDL_LENGTH_ERROR},  {13, HXP_IDL_TOO_SMALL}, {14, HXP_IDL_LENGTH_ERROR},
              {21, HXP_IDL_LENGTH_ERROR}, {22, HXP_IDL_TOO_SMALL}, {26, HXP_IDL_LENGTH_ERROR}, {29, HXP_IDL_TOO_SMALL},
              {32, HXP_IDL_LENGTH_ERROR}, {33, 0}};
  // The TLVs start at 0, 11, 22 and 27. With 13 bytes the second header has 2 left and gives too
  // small; with 14 the header fits but its 8 value bytes do not, which is a length error.
  for (const Len& l : lens) {
    // Starts as a value the call cannot leave behind on success, so the 33 checked below was
    // really written.
    n = 99;
    EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, out.data(), l.out_len, &n), l.rc) << l.out_len;
    if (l.rc == 0) {
      EXPECT_EQ(n, 33u);
    }
  }
  // A count prefix that does not fit is refused too.
  bytes all(kAllFlagsSize, 0);
  // The header takes 3 of the 4 bytes, and the 2-byte count no longer fits even though the array
  // is empty.
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 0x01, all.data(), kAllFlagsSize, out.data(), 4, &n),
            HXP_IDL_LENGTH_ERROR);
  // A top-level string of its maximum length fits, one more character does not.
  s = wide_struct(0xFFFE, "abcde");
  // The encoded length may be null when the caller does not need it.
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, out.data(), 64, nullptr), 0);
  s = wide_struct(0xFFFE, "abcdef");
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, out.data(), 64, &n), HXP_IDL_ARRAY_TOO_LONG);
}

TEST(HxpIdl, RangeChecksAreFoundByTheirIndexAndSkippedWithoutFunctions) {
  MoreService m;
  // 3 is odd, so the check at index 1 refuses it, while the object without check functions sends
  // it.
  bytes s = wide_struct(0x0003, "x");
  bytes out(64);
  uint32_t n = 0;
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, out.data(), 64, &n), HXP_IDL_RANGE_ERROR);
  EXPECT_EQ(hxp_idl_encode_message(&m.svc_unchecked, 0, 0x30, s.data(), 32, out.data(), 64, &n), 0);
  // The mandatory TLVs alone, followed by an optional 0x10 that carries the odd value.
  bytes body(kWideBody.begin(), kWideBody.begin() + 22);
  body.insert(body.end(), {0x10, 0x02, 0x00, 0x03, 0x00});
  bytes back(32);
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, body.data(), static_cast<uint32_t>(body.size()), back.data(), 32),
            1);
  EXPECT_EQ(hxp_idl_decode_message(&m.svc_unchecked, 0, 0x30, body.data(), static_cast<uint32_t>(body.size()),
                                   back.data(), 32), 0);
  // With no check to clear it, the flag set when the TLV was matched stays 1.
  EXPECT_EQ(back[16], 1);
  EXPECT_EQ(back[18], 3);
}

TEST(HxpIdl, ReceivedWideRequestsAreCheckedAgainstEveryBound) {
  MoreService m;
  const bytes mandatory(kWideBody.begin(), kWideBody.begin() + 22);
  struct Case {
    const char* what;
    bytes tail;
    int32_t rc;
  } cases[] = {
      {"mandatory only", {}, 0},
      {"type 0x0F is mandatory", {0x0F, 0x00, 0x00}, HXP_IDL_UNKNOWN_MANDATORY},
      {"unknown type 0x12 is skipped", {0x12, 0x01, 0x00, 0x00}, 0},
      {"string of its maximum", {0x11, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e'}, 0},
      {"string above its maximum", {0x11, 0x06, 0x00, 'a', 'b', 'c', 'd', 'e', 'f'}, HXP_IDL_ARRAY_TOO_LONG},
      {"short integer", {0x10, 0x01, 0x00, 0x00}, HXP_IDL_LENGTH_ERROR},
  };
  // Each tail follows complete mandatory TLVs, so an error can only come from the tail.
  for (const Case& c : cases) {
    bytes body = mandatory;
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    bytes s(32, 0x5A);
    EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, body.data(), static_cast<uint32_t>(body.size()), s.data(), 32),
              c.rc) << c.what;
    if (c.rc == 0) {
      // The 0x5A filler has to be gone: an absent TLV leaves its valid flag at the 0 written when
      // the structure was cleared.
      EXPECT_EQ(s[16], 0) << c.what;  // TLV 0x10 absent
    }
  }
  bytes s(32);
  // TLV 0x10 is left out, which is allowed, and the string has exactly 5 characters.
  const bytes strings = {0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8,
                         0x11, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e'};
  ASSERT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, strings.data(), 30, s.data(), 32), 0);
  EXPECT_EQ(s[20], 1);
  // Five characters occupy 24 to 28 and the terminator 29, so the member needs one byte more than
  // its maximum.
  EXPECT_EQ(bytes(s.begin() + 24, s.begin() + 30), (bytes{'a', 'b', 'c', 'd', 'e', 0}));
  // Fixed arrays and scalars must fill their TLV exactly.
  const bytes short_array = {0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 0x07, 0x00, 1, 2, 3, 4, 5, 6, 7};
  // Two 4-byte elements need 8 bytes and the TLV offers 7, so nothing of the array is stored.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, short_array.data(), 21, s.data(), 32), HXP_IDL_LENGTH_ERROR);
  const bytes long_u64 = {0x01, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The integer takes 8 of the 9 bytes, and the one left over is the error. Decoding stops there,
  // before the missing TLV 0x02 could be noticed.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, long_u64.data(), 12, s.data(), 32), HXP_IDL_LENGTH_ERROR);
}

TEST(HxpIdl, OnlyAFailedResponseMayLeaveMandatoryTlvsOut) {
  MoreService m;
  const bytes failed = {0x02, 0x04, 0x00, 0x01, 0x00, 0x05, 0x00};
  const bytes ok_without = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  const bytes full = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12};
  // Filled so that the zeros expected from the failed response, where the u32 is absent, must come
  // from the decoder.
  bytes s(12, 0xEE);
  ASSERT_EQ(hxp_idl_decode_message(&m.svc, HXP_IDL_RESPONSE, 0x30, failed.data(), 7, s.data(), 12), 0);
  // Each 2-byte enumeration widens to 4 bytes, putting the error at offset 4. The member at 8
  // stays 0 because its TLV did not come.
  EXPECT_EQ(s, (bytes{1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  // Here the result is 0, so TLV 0x01 is required.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, HXP_IDL_RESPONSE, 0x30, ok_without.data(), 7, s.data(), 12),
            HXP_IDL_MISSING_TLV);
  // The same message as a request: the result byte means nothing.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, HXP_IDL_REQUEST, 0x31, failed.data(), 7, s.data(), 12),
            HXP_IDL_MISSING_TLV);
  ASSERT_EQ(hxp_idl_decode_message(&m.svc, HXP_IDL_RESPONSE, 0x30, full.data(), 14, s.data(), 12), 0);
  EXPECT_EQ(s, (bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST(HxpIdl, TypeIndexesAboveTwoFiftyFiveAndMessagesPastTheirTable) {
  MoreService m;
  // 0xBEEF in memory order. Both bytes must come out below, which shows that the u16 type was
  // found.
  bytes s = {0xEF, 0xBE, 0, 0, 0, 0, 0, 0};
  uint8_t out[16];
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x32, s.data(), 8, out, sizeof out, &n), 0);
  EXPECT_EQ(bytes(out, out + n), (bytes{0x01, 0x02, 0x00, 0xEF, 0xBE}));
  bytes back(8, 0x11);
  ASSERT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x32, out, n, back.data(), 8), 0);
  EXPECT_EQ(back, s);
  // The message itself is found; the failure comes later, when its member's type index proves to
  // lie past the table.
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x33, s.data(), 8, out, sizeof out, &n), HXP_IDL_BAD_PARAM);
  const bytes body = {0x01, 0x02, 0x00, 0x00, 0x00};
  // The body is well formed, so decoding gets as far as the type reference and fails there in the
  // same way.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x33, body.data(), 5, back.data(), 8), HXP_IDL_BAD_PARAM);
  // Structure sizes: an entry whose message lies past its table, or in a table with no
  // messages, names no message; the entry's length is still known.
  struct Size {
    uint16_t id;
    int32_t rc;
    uint32_t size;
  } sizes[] = {{0x30, 0, 32},
               {0x31, 0, 12},
               {0x34, 0, 40},
               {0x35, HXP_IDL_UNKNOWN_MSG, 0},
               {0x36, HXP_IDL_UNKNOWN_MSG, 0},
               {0x37, HXP_IDL_UNKNOWN_MSG, 0}};
  for (const Size& z : sizes) {
    // Reset for each id, since a failed query leaves the output alone and the table then expects
    // 0.
    uint32_t v = 0;
    EXPECT_EQ(hxp_idl_message_c_size(&m.svc, 0, z.id, &v), z.rc) << z.id;
    EXPECT_EQ(v, z.size) << z.id;
  }
  // Starts at 9 so that a 0 must have been written from the entry.
  uint32_t v = 9;
  EXPECT_EQ(hxp_idl_message_max_len(&m.svc, 0, 0x35, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x35, s.data(), 8, out, sizeof out, &n), HXP_IDL_UNKNOWN_MSG);
  EXPECT_EQ(hxp_idl_message_c_size(&m.svc, 3, 0x30, &v), HXP_IDL_BAD_PARAM);
  // A null output is refused before any lookup.
  EXPECT_EQ(hxp_idl_message_c_size(&m.svc, 0, 0x30, nullptr), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_message_max_len(&m.svc, 3, 0x30, &v), HXP_IDL_BAD_PARAM);
  // The kind selects the list: as a response 0x30 has 14, a different entry from the request with
  // the same id.
  EXPECT_EQ(hxp_idl_message_max_len(&m.svc, HXP_IDL_RESPONSE, 0x30, &v), 0);
  EXPECT_EQ(v, 14u);
}

TEST(HxpIdl, NothingIsWrittenForMessagesWithoutBodyOrOutput) {
  MoreService m;
  // Nonzero bytes mark the optional members present, so an empty result is not due to absent ones.
  bytes s(40, 1);
  uint8_t out[8] = {};
  struct Case {
    const char* what;
    uint16_t id;
    void* buf;
    uint32_t buf_len;
  } cases[] = {{"no TLV list", 0x34, out, 8}, {"no output room", 0x30, out, 0}, {"no output buffer", 0x30, nullptr, 0}};
  for (const Case& c : cases) {
    // Success has to overwrite the 99 with 0, or a caller would send stale bytes.
    uint32_t n = 99;
    EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, c.id, s.data(), 40, c.buf, c.buf_len, &n), 0) << c.what;
    EXPECT_EQ(n, 0u) << c.what;
  }
  uint32_t n = 99;
  // A message of size 0 needs no structure, so null with length 0 is accepted. The untouched
  // output byte below shows that nothing was written.
  EXPECT_EQ(hxp_idl_encode_message(&kService, 0, 0x05, nullptr, 0, out, 8, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(out[0], 0);
  // Null pointers with a length, and a structure shorter than the message's.
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, nullptr, 32, out, 8, &n), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 0, 0x30, s.data(), 32, nullptr, 8, &n), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_encode_message(nullptr, 0, 0x30, s.data(), 32, out, 8, &n), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_encode_message(&m.svc, 3, 0x30, s.data(), 32, out, 8, &n), HXP_IDL_BAD_PARAM);
  // An empty body is fine in itself; the structure is what fails, null with a length of 32.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, out, 0, nullptr, 32), HXP_IDL_BAD_PARAM);
  // One byte less than the message's 32.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x30, out, 0, s.data(), 31), HXP_IDL_TOO_SMALL);
  // A message without TLVs takes unknown optional TLVs only.
  const bytes optional = {0x10, 0x00, 0x00};
  const bytes mandatory = {0x01, 0x00, 0x00};
  // With no TLV list nothing can match, so the type alone decides: 0x10 is skipped and 0x01, being
  // below 0x10, is refused.
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x34, optional.data(), 3, s.data(), 40), 0);
  EXPECT_EQ(hxp_idl_decode_message(&m.svc, 0, 0x34, mandatory.data(), 3, s.data(), 40), HXP_IDL_UNKNOWN_MANDATORY);
}

TEST(HxpIdl, LookupSearchesTheSortedEntriesOfTheKindAndTheParentChain) {
  // Seven entries with even ids, so the odd ids fall in the gaps, and 0 and 16 lie beyond the two
  // ends. Looking up each one takes the search down every path, including those that end with lo
  // past hi.
  const hxp_service_msg_entry inds[] = {{2, 0x002, 20}, {4, 0x002, 40}, {6, 0x002, 60}, {8, 0x002, 80},
                                        {10, 0x002, 100}, {12, 0x002, 120}, {14, 0x002, 140}};
  const hxp_service_object s = {6, 1, 0x10, 0, {0, 0, 7}, {nullptr, nullptr, inds}, &kTable, 0, nullptr};
  for (uint16_t id = 0; id <= 16; id++) {
    uint32_t v = 0;
    EXPECT_EQ(hxp_idl_message_max_len(&s, HXP_IDL_INDICATION, id, &v), id % 2 == 0 && id >= 2 && id <= 14
                                                                            ? 0
                                                                            : HXP_IDL_UNKNOWN_MSG) << id;
    // Lengths are ten times the id, so a hit on a neighbouring entry would be noticed.
    EXPECT_EQ(v, id % 2 == 0 && id >= 2 && id <= 14 ? id * 10u : 0u) << id;
    // The request list is null with a count of 0, and the search has to pass over it.
    EXPECT_EQ(hxp_idl_message_max_len(&s, HXP_IDL_REQUEST, id, &v), HXP_IDL_UNKNOWN_MSG) << id;
  }
  // Library versions 1 and 6 are accepted; only 5 and 6 have a parent and a minor version.
  struct Lib {
    uint32_t lib;
    int32_t rc, minor_rc;
    bool parent;
  } libs[] = {{1, 0, HXP_IDL_NOT_SUPPORTED, false}, {4, 0, HXP_IDL_NOT_SUPPORTED, false}, {5, 0, 0, true},
              {6, 0, 0, true}, {7, HXP_IDL_BAD_VERSION, HXP_IDL_BAD_VERSION, false}};
  for (const Lib& l : libs) {
    hxp_service_object o = make_service(l.lib);
    // Set directly rather than through hxp_idl_set_parent, which would refuse the old versions.
    // This way the version test in the getter is what hides the parent.
    o.parent = &kService;
    uint32_t v = 0;
    EXPECT_EQ(hxp_idl_version_of(&o, &v), l.rc) << l.lib;
    EXPECT_EQ(v, l.rc ? 0u : 1u) << l.lib;
    v = 0;
    // For version 7 the general version check comes first, hence bad version and not unsupported.
    EXPECT_EQ(hxp_idl_minor_version_of(&o, &v), l.minor_rc) << l.lib;
    EXPECT_EQ(v, l.minor_rc ? 0u : 5u) << l.lib;
    EXPECT_EQ(hxp_idl_parent_of(&o), l.parent ? &kService : nullptr) << l.lib;
  }
  EXPECT_EQ(hxp_idl_parent_of(nullptr), nullptr);
  uint32_t v = 0;
  EXPECT_EQ(hxp_idl_version_of(&kService, nullptr), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_minor_version_of(nullptr, &v), HXP_IDL_BAD_PARAM);
}

TEST(HxpIdl, SetParentRulesAndTheLargestStructureOverTheChain) {
  MoreService m;
  uint32_t v = 99;
  EXPECT_EQ(hxp_idl_max_c_size(&m.svc, &v), 0);
  // The largest is the message without a TLV list: the size counts even when there is nothing to
  // encode.
  EXPECT_EQ(v, 40u);
  hxp_service_object no_types = make_service(5);
  no_types.types = nullptr;
  v = 99;
  // A missing type table is no error. The output is still overwritten, from 99 to 0.
  EXPECT_EQ(hxp_idl_max_c_size(&no_types, &v), 0);
  EXPECT_EQ(v, 0u);
  // A copy, so linking it to a parent leaves the shared object as it was.
  hxp_service_object child = m.svc;
  ASSERT_EQ(hxp_idl_set_parent(&child, &kService), 0);
  EXPECT_EQ(hxp_idl_max_c_size(&child, &v), 0);
  // The parent's message is the larger one here. With big_child the order is reversed, so the
  // maximum is shown to be taken over both levels.
  EXPECT_EQ(v, kAllFlagsSize);
  hxp_service_object big_child = make_service(6);
  ASSERT_EQ(hxp_idl_set_parent(&big_child, &m.svc), 0);
  EXPECT_EQ(hxp_idl_max_c_size(&big_child, &v), 0);
  EXPECT_EQ(v, kAllFlagsSize);
  // The size 12 must be looked up in the parent's type table, because the child's own table has a
  // different message at that index.
  EXPECT_EQ(hxp_idl_message_c_size(&big_child, 0, 0x31, &v), 0);  // found in the parent
  EXPECT_EQ(v, 12u);
  struct Pair {
    uint32_t child, parent;
    int32_t rc;
  } pairs[] = {{4, 5, HXP_IDL_NOT_SUPPORTED}, {5, 4, HXP_IDL_NOT_SUPPORTED}, {4, 7, HXP_IDL_NOT_SUPPORTED},
               {7, 5, HXP_IDL_BAD_VERSION},   {5, 7, HXP_IDL_BAD_VERSION},   {6, 6, 0}};
  for (const Pair& p : pairs) {
    hxp_service_object c = make_service(p.child), par = make_service(p.parent);
    EXPECT_EQ(hxp_idl_set_parent(&c, &par), p.rc) << p.child << "/" << p.parent;
    // On failure the child's parent stays null; the link is made after all the checks.
    EXPECT_EQ(c.parent, p.rc ? nullptr : &par) << p.child << "/" << p.parent;
  }
  hxp_service_object c = make_service(5);
  EXPECT_EQ(hxp_idl_set_parent(nullptr, &kService), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_set_parent(&c, nullptr), HXP_IDL_BAD_PARAM);
}

TEST(HxpIdl, HeaderAndResultTlvAreLittleEndian) {
  // Every 16-bit field has two different bytes, so a swapped order would change the result.
  const uint8_t in[7] = {0x04, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  hxp_header h{};
  hxp_header_decode(in, &h);
  EXPECT_EQ(h.ctl_flag, 0x04);
  EXPECT_EQ(h.txn_id, 0x1234);
  EXPECT_EQ(h.msg_id, 0x5678);
  EXPECT_EQ(h.msg_len, 0x9ABC);
  uint8_t out[7];
  hxp_header_encode(&h, out);
  // Encoding the decoded header must give back the same 7 bytes.
  EXPECT_EQ(bytes(out, out + 7), bytes(in, in + 7));
  // One byte longer than the TLV. It must still be 0 afterwards, which shows that exactly 7 bytes
  // are written.
  uint8_t tlv[8] = {};
  EXPECT_EQ(hxp_idl_encode_result_tlv(0x1234, 0xABCD, tlv, 8), 0);
  EXPECT_EQ(bytes(tlv, tlv + 8), (bytes{0x02, 0x04, 0x00, 0x34, 0x12, 0xCD, 0xAB, 0x00}));
  EXPECT_EQ(hxp_idl_encode_result_tlv(1, 0, nullptr, 7), HXP_IDL_BAD_PARAM);
  EXPECT_EQ(hxp_idl_result_tlv_len(), 7u);
}
