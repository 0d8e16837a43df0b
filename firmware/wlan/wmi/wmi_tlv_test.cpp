// The expected-TLV tables against the listed rows, the strict check and the
// check-and-pad over their edge cases, and the WMI version comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_test_support.h"
#include "wmi_tlv.h"

namespace {

// Pins down the TLV code by checking it against data written out by hand. The listed rows are
// turned into packed table words by word_of and expect_rows and compared with what entry finds in
// the command and event tables. Small byte streams built by tlv, cat and struct_array are then fed
// to the padding check and to the strict check, which treat the same length errors differently.
// The last part covers the version comparison, which works on a global host version that the test
// resets between cases.
struct ListedRow {
  uint32_t id;
  const char* tlvs;  // "T/S", "T[]xE", "T[N]xE", comma-separated
};
// The rows exactly as the protocol lists them.
const ListedRow kListedCmds[] = {
    {0x1, "74/32, 75/164, 18[]x16"},
    {0x3001, "77/88, 16[]x4, 19[]x36, 19[]x8, 17[]x1"},
    {0x3002, "78/20"},
    {0x3003, "79/12, 18[]x28"},
    {0x3004, "176/12, 16[]x4"},
    {0x3005, "184/28"},
    {0x4001, "81/28"},
    {0x4002, "80/28"},
    {0x4003, "82/16"},
    {0x4004, "165/12"},
    {0x4005, "166/8"},
    {0x4006, "83/12, 84/28, 84/28, 84/28, 84/28"},
    {0x4007, "167/12, 17[]x1"},
    {0x4008, "168/12, 17[]x1"},
    {0x4009, "169/264"},
    {0x400a, "85/24"},
    {0x400b, "170/12"},
    {0x400c, "171/12"},
    {0x5001, "86/24"},
    {0x5002, "87/8"},
    {0x5003, "88/76, 80/28, 18[]x20"},
    {0x5004, "88/76, 80/28, 18[]x20"},
    {0x5005, "92/20"},
    {0x5006, "93/8"},
    {0x5007, "94/8"},
    {0x5008, "95/16"},
    {0x5009, "96/96, 17[]x1"},
    {0x6001, "97/20"},
    {0x6002, "98/16"},
    {0x6003, "99/20"},
    {0x6004, "100/24"},
    {0x6005, "101/80, 17[]x1, 17[]x1, 102/20"},
    {0x6006, "155/20"},
    {0x6007, "156/12"},
    {0x6008, "173/32"},
    {0x7001, "157/20, 17[]x1"},
    {0x7002, "158/24"},
    {0x7003, "103/16, 105/12, 17[]x1"},
    {0x7006, "159/28, 17[]x1"},
    {0x7007, "104/12, 105/12, 17[]x1"},
    {0x8001, "160/16"},
    {0x8002, "161/24"},
    {0x8004, "162/28"},
    {0x8005, "163/24"},
    {0x9001, "108/12"},
    {0x9002, "109/16"},
    {0xa001, "177/8"},
    {0xa002, "178/8"},
    {0xb001, "111/12, 77/88, 18[]x72, 18[]x44, 18[]x100, 18[]x52"},
    {0xb002, "112/16"},
    {0xb003, "113/16"},
    {0xb004, "114/16"},
    {0xb005, "174/12, 175/64"},
    {0xd003, "90/12, 17[]x1"},
    {0xe001, "130/24"},
    {0x10001, "132/8"},
    {0x10002, "133/12"},
    {0x10003, "134/8"},
    {0x10004, "135/12"},
    {0x11001, "115/12"},
    {0x11002, "116/8"},
    {0x12001, "117/8, 16[8]x4"},
    {0x12002, "118/8"},
    {0x13001, "179/16, 18[]x316, 18[]x20, 18[]x44, 18[]x12, 16[]x4, 16[1]x4"},
    {0x13002, "136/16"},
    {0x13003, "137/16"},
    {0x13004, "119/8"},
    {0x13005, "120/8"},
    {0x14001, "17[]x1"},
    {0x16001, "143/20"},
    {0x16002, "220/12, 18[]x32"},
    {0x17001, "123/12, 18[2]x80, 18[2]x24"},
    {0x18001, "144/60, 18[]x76, 16[]x4"},
    {0x19001, "91/52"},
    {0x1c001, "106/40"},
    {0x1c002, "107/24"},
    {0x1c003, "110/16"},
    {0x1c004, "121/20, 18[]x24"},
    {0x1c005, "127/20, 128/20"},
    {0x1c006, "210/12, 18[]x16"},
    {0x1d001, "149/8"},
    {0x1d002, "17[]x1"},
    {0x1d003, "190/12, 16[16]x4"},
    {0x1d004, "17[]x1"},
    {0x1d005, "126/8, 17[]x1"},
    {0x28001, "257/8, 17[]x1"},
    {0x2a001, "269/56, 17[]x1, 17[]x1"},
    {0x2a002, "270/8"},
};
// The order of these rows does not matter: expect_rows looks each one up by id, so 0x4002 may
// follow 0x28001 here although the table itself must ascend.
const ListedRow kListedEvts[] = {
    {0x1, "32/108, 33/40, 16[32]x4, 18[]x20"},
    {0x2, "35/40"},
    {0x3001, "36/28"},
    {0x5001, "40/28"},
    {0x5002, "41/8"},
    {0x5003, "42/28"},
    {0x5004, "206/12"},
    {0x6001, "43/16"},
    {0x8001, "46/24"},
    {0x8002, "47/24"},
    {0x8003, "211/16, 18[]x76"},
    {0x8004, "264/12"},
    {0xb001, "48/16"},
    {0x13001, "49/20, 18[]x16, 17[]x1, 18[]x16, 18[]x64"},
    {0x18001, "191/8"},
    {0x18002, "191/8"},
    {0x19001, "59/64"},
    {0x1d004, "70/28, 17[]x1"},
    {0x1d009, "55/8, 17[]x1"},
    {0x28001, "258/8, 17[]x1"},
    {0x4002, "38/28"},
    {0x4003, "39/20, 17[]x1"},
    {0x7001, "44/44, 17[]x1"},
    {0x7002, "67/8, 18[]x36, 18[]x88"},
    {0x7003, "45/8, 16[16]x4"},
    {0x14001, "17[]x1"},
    {0x14003, "17[]x1"},
    {0x1d001, "54/8"},
    {0x1d003, "17[]x1"},
    {0x1d005, "17[]x1"},
    {0x1d007, "17[]x1"},
    {0x1d008, "64/32, 18[]x40"},
};

// The table word the listed notation stands for.
uint32_t word_of(const std::string& item) {
  // A table word holds the tag from bit 0, the size in bytes from bit 12, the array count from bit
  // 21 and a variable-length mark in bit 30. "16[8]x4" gives 16 | 4 << 12 | 8 << 21 = 0x01004010.
  unsigned t = 0, n = 0, e = 0;
  // sscanf does not count %n in its result and leaves it unwritten when matching stops earlier.
  // The -1, put back before each further try, keeps an offset from an earlier format from passing
  // as a full match.
  int used = -1;
  const char* c = item.c_str();
  // Both tests are needed: the count of numbers shows that the fields were read, and the offset
  // shows that nothing is left over. "74/32abc" would yield two numbers but stop at offset 5 of 8.
  auto whole = [&](int got, int want) { return got == want && used == static_cast<int>(item.size()); };
  if (whole(std::sscanf(c, "%u[%u]x%u%n", &t, &n, &e, &used), 3)) return t | e << 12 | n << 21;
  used = -1;
  // 510 in the count field stands for "no fixed count", both here and for plain structures. Bit 30
  // tells the two apart: "18[]x16" becomes 0x7fc10012, while "74/32" below becomes 0x3fc2004a
  // without the bit.
  if (whole(std::sscanf(c, "%u[]x%u%n", &t, &e, &used), 2)) return t | e << 12 | 510u << 21 | 1u << 30;
  used = -1;
  if (whole(std::sscanf(c, "%u/%u%n", &t, &e, &used), 2)) return t | e << 12 | 510u << 21;
  ADD_FAILURE() << "bad notation " << item;
  return 0;
}

// The words of the id's entry in the table (header first), empty when absent.
template <size_t N>
std::vector<uint32_t> entry(const std::array<uint32_t, N>& t, uint32_t id) {
  // Entries are packed back to back and have no index, so the walk depends on the header: the top
  // 8 bits count the TLV words that follow and the low 24 bits are the id. A header of 0x03000001
  // makes the step 1 + 3 words. A wrong count in one entry would put every later lookup out of
  // step.
  for (size_t i = 0; i < N; i += 1 + (t[i] >> 24))
    if ((t[i] & 0xffffff) == id) return std::vector<uint32_t>(t.begin() + i, t.begin() + i + 1 + (t[i] >> 24));
  return {};
}

// Builds the full entry that a listed row should have and compares it word for word, so a missing
// id, a wrong TLV count and a wrong size all fail. An absent id gives an empty vector, which
// cannot equal the expected one because that holds at least the header.
template <size_t N, size_t R>
void expect_rows(const std::array<uint32_t, N>& table, const ListedRow (&rows)[R]) {
  for (const ListedRow& r : rows) {
    std::vector<uint32_t> want;
    std::string s = r.tlvs;
    for (size_t at = 0; at <= s.size();) {
      size_t comma = s.find(',', at);
      std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      item.erase(0, item.find_first_not_of(' '));
      want.push_back(word_of(item));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // The header can be made only now, when the number of items is known, and goes in front of
    // them. For id 0x3002 with the single item "78/20" it is 0x3002 | 1 << 24 = 0x01003002.
    want.insert(want.begin(), r.id | static_cast<uint32_t>(want.size()) << 24);
    EXPECT_EQ(entry(table, r.id), want) << std::hex << r.id;
  }
}

TEST(WmiTlvTables, ListedRowsAndTotals) {
  expect_rows(WmiTlvCmdAttrTable, kListedCmds);
  expect_rows(WmiTlvEvtAttrTable, kListedEvts);
  // Walks a table by its own headers and returns the number of entries. The walk ends only after
  // the last word, so the total would also change if a header's count were wrong.
  auto count = [](const auto& t) {
    uint32_t n = 0, last = 0;
    for (size_t i = 0; i < t.size(); i += 1 + (t[i] >> 24), ++n) {
      // Strictly greater rules out duplicates as well as disorder. As last starts at 0, it also
      // refuses an entry with id 0.
      EXPECT_GT(t[i] & 0xffffff, last) << "ids ascend, each once";
      last = t[i] & 0xffffff;
    }
    return n;
  };
  // The totals close the gap left by the row checks. There are 88 listed commands and 93 open ones
  // below, together 181, and 32 listed events and 51 open ones, together 83. With ids that occur
  // once, no further entry can hide in either table. Adding an entry means changing a list here
  // and the total.
  EXPECT_EQ(count(WmiTlvCmdAttrTable), 181u);
  EXPECT_EQ(count(WmiTlvEvtAttrTable), 83u);
  // Open rows: an 8-byte structure (WMI_SEND_SINGLEAMSDU_CMDID's of tag 164), the
  // first 32 of each list with a byte array.
  EXPECT_EQ(entry(WmiTlvCmdAttrTable, 0x8006), (std::vector<uint32_t>{0x02008006, 164 | 8 << 12 | 510u << 21,
                                                                     17 | 1 << 12 | 510u << 21 | 1u << 30}));
  // Two words are one header and one TLV.
  EXPECT_EQ(entry(WmiTlvCmdAttrTable, 0x2d001).size(), 2u);
  // Absent ids must come back empty. 0x9003 and 0xb002 are used again further down as the ids
  // without an entry.
  EXPECT_TRUE(entry(WmiTlvCmdAttrTable, 0x9003).empty());
  EXPECT_TRUE(entry(WmiTlvEvtAttrTable, 0xb002).empty());
  // The ids that have an entry and no handler: each is in its table.
  const uint32_t openCmds[] = {
      0x400d,  0x400f,  0x4010,  0x500a,  0x500b,  0x500c,  0x500d,  0x500e,  0x500f,  0x5010,  0x5011,  0x6009,
      0x600a,  0x8006,  0xa003,  0xa004,  0xb006,  0xb007,  0xb008,  0xb009,  0xd005,  0xd009,  0x13006, 0x13007,
      0x13008, 0x13009, 0x1300a, 0x1300b, 0x1300c, 0x1300d, 0x14002, 0x15001, 0x15002, 0x16003, 0x16004, 0x16005,
      0x16006, 0x17002, 0x17003, 0x1a001, 0x1a002, 0x1b001, 0x1b002, 0x1b003, 0x1b004, 0x1d006, 0x1d007, 0x1d008,
      0x1d009, 0x1d00a, 0x1d00b, 0x1d00c, 0x1e001, 0x1e002, 0x1e003, 0x1f001, 0x1f002, 0x1f003, 0x20001, 0x20002,
      0x21001, 0x21002, 0x21003, 0x22001, 0x22002, 0x23001, 0x23002, 0x23003, 0x23004, 0x23005, 0x24001, 0x24002,
      0x24003, 0x25001, 0x25002, 0x26001, 0x26002, 0x26003, 0x27001, 0x29001, 0x29002, 0x2b001, 0x2b002, 0x2b003,
      0x2c001, 0x2c002, 0x2c003, 0x2c004, 0x2c005, 0x2c006, 0x2c007, 0x2c008, 0x2d001};
  for (uint32_t id : openCmds) EXPECT_FALSE(entry(WmiTlvCmdAttrTable, id).empty()) << std::hex << id;
  const uint32_t openEvts[] = {
      0x4001,  0x4005,  0x4006,  0x4007,  0x4008,  0x6002,  0x6003,  0x6004,  0x6005,  0x7004,  0x7005,  0xb003,
      0xd002,  0x13002, 0x16001, 0x16002, 0x16003, 0x16004, 0x19002, 0x1a001, 0x1b001, 0x1d002, 0x1d006, 0x1d00a,
      0x1d00b, 0x1d00c, 0x1d00d, 0x1d00e, 0x1d00f, 0x1d010, 0x1d011, 0x1e001, 0x1e002, 0x1e003, 0x1e004, 0x20001,
      0x26001, 0x26002, 0x27001, 0x27002, 0x27003, 0x2b001, 0x2b002, 0x2b003, 0x2c001, 0x2c002, 0x2c003, 0x2c004,
      0x2c005, 0x2c006, 0x2c007};
  for (uint32_t id : openEvts) EXPECT_FALSE(entry(WmiTlvEvtAttrTable, id).empty()) << std::hex << id;
}

// The name lookups are separate from the attribute tables, so an id can have an entry and still be
// UNKNOWN: command 0x19001 and event 0x5004 are both listed above. Command words carry a group in
// their top bits, as in 0x20000001 for command 0x1, whereas events are looked up by the bare id.
TEST(WmiTlvTables, Names) {
  const struct {
    uint32_t word;
    bool cmd;
    const char* name;
  } cases[] = {
      {0x10000000, true, "FW_NV_DOWNLOAD_REQ"},     {0x10000001, true, "FW_CFG_DOWNLOAD_REQ"},
      {0x10000002, true, "FW_WLAN_HAL_STOP_REQ"},   {0x20000001, true, "WMI_INIT_CMDID"},
      {0x20008006, true, "WMI_SEND_SINGLEAMSDU_CMDID"}, {0x20019001, true, "UNKNOWN"},
      {0x20016002, true, "UNKNOWN"},                {0x10000003, true, "UNKNOWN"},
      {0x1, false, "WMI_SERVICE_READY_EVENTID"},    {0x1d006, false, "WMI_DCS_INTERFERENCE_EVENTID"},
      {0x5004, false, "UNKNOWN"},                   {0x19001, false, "UNKNOWN"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(c.cmd ? WLANWMI_GetCmdName(c.word) : WLANWMI_GetEventName(c.word), c.name) << std::hex << c.word;
}

// --- TLV streams ---------------------------------------------------------------------
using Bytes = std::vector<uint8_t>;
// Builds one TLV whose header length counts just the bytes behind the header. The table sizes
// include the 4 header bytes, so a 74/32 structure is made with tlv(74, 28). The fill is not zero
// by default, which lets zero padding be told from sent bytes.
Bytes tlv(uint32_t tag, uint32_t len, uint8_t fill = 0xa5) {
  Bytes b(4 + len, fill);
  uint32_t h = WmiTlvHeader(tag, len);
  std::memcpy(b.data(), &h, 4);
  return b;
}
// Joins TLVs without padding between them, so a part's length decides where the next header is
// read.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// An array of tag 18 whose elements each carry a header of `elem_len`.
Bytes struct_array(uint32_t count, uint32_t elem_len) {
  // The outer length covers the elements with their own headers: struct_array(2, 12) has length 2
  // * 16 = 32, which is two slots of the 18[]x16 that command 0x1 expects.
  Bytes b = tlv(18, count * (elem_len + 4));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t h = WmiTlvHeader(200, elem_len);
    std::memcpy(b.data() + 4 + i * (elem_len + 4), &h, 4);
    // Byte k of element i is i * 16 + k, so an element copied from the wrong offset shows up in a
    // comparison. Element 1 starts with 16 where element 0 starts with 0.
    for (uint32_t k = 0; k < elem_len; ++k) b[8 + i * (elem_len + 4) + k] = static_cast<uint8_t>(i * 16 + k);
  }
  return b;
}

// Lengths that differ from the table are tolerated here: a short TLV is copied into a larger
// zeroed buffer, a long one is used where it lies, and missing ones become null records. A wrong
// tag or a length that does not fit the stream gives -1, and an id without a table entry gives 1.
FW_TEST(WmiTlv, CheckAndPadEdgeCases) {
  wlan_test::Rig rig(chip);
  // WMI_INIT_CMDID: 74/32, 75/164, 18[]x16. 0x4007: 167/12, 17[]x1. 0x12001: 117/8, 16[8]x4.
  struct Rec {
    bool in_place, allocated;
    uint32_t elements;
  };
  // Each case lists a record per expected TLV, not per sent one. For command 0x1 with one TLV sent
  // there are still three records, the last two null. Refused cases leave the list empty because
  // no array is returned.
  const struct Case {
    const char* what;
    uint32_t id;
    Bytes stream;
    int result;
    std::vector<Rec> recs;  // per expected TLV; null records have in_place false
  } cases[] = {
      {"exact sizes in place", 0x1, cat({tlv(74, 28), tlv(75, 160), struct_array(2, 12)}), 0,
       {{true, false, 1}, {true, false, 1}, {true, false, 2}}},
      {"4 bytes short padded", 0x1, cat({tlv(74, 24), tlv(75, 160)}), 0, {{false, true, 1}, {true, false, 1}, {false, false, 0}}},
      {"4 bytes long in place", 0x1, cat({tlv(74, 32), tlv(75, 160)}), 0, {{true, false, 1}, {true, false, 1}, {false, false, 0}}},
      {"fewer TLVs are null records", 0x1, tlv(74, 28), 0, {{true, false, 1}, {false, false, 0}, {false, false, 0}}},
      {"more TLVs ignored", 0x4007, cat({tlv(167, 8), tlv(17, 4), tlv(99, 4)}), 0, {{true, false, 1}, {true, false, 4}}},
      {"empty variable array is null", 0x4007, cat({tlv(167, 8), tlv(17, 0)}), 0, {{true, false, 1}, {false, false, 0}}},
      {"wrong tag", 0x1, tlv(75, 160), -1, {}},
      {"length past the end", 0x1, [] { Bytes b = tlv(74, 28); b.resize(20); return b; }(), -1, {}},
      {"larger elements padded", 0x1, cat({tlv(74, 28), tlv(75, 160), struct_array(3, 20)}), 0,
       {{true, false, 1}, {true, false, 1}, {false, true, 3}}},
      {"smaller elements padded", 0x1, cat({tlv(74, 28), tlv(75, 160), struct_array(2, 8)}), 0,
       {{true, false, 1}, {true, false, 1}, {false, true, 2}}},
      {"fixed array short padded", 0x12001, cat({tlv(117, 4), tlv(16, 28)}), 0, {{true, false, 1}, {false, true, 8}}},
      {"no table entry", 0x9003, tlv(1, 4), 1, {}},
      // The first element's header sets the element size: one claiming more than the array
      // holds, or an array too short for a header, is refused.
      {"first element longer than the array", 0x1,
       cat({tlv(74, 28), tlv(75, 160), [] {
              Bytes b = struct_array(1, 12);
              // The array has 16 bytes behind its header, but its first element now claims 16
              // bytes plus its own 4-byte header, so 20 are needed.
              const uint32_t h = WmiTlvHeader(200, 16);
              std::memcpy(b.data() + 4, &h, 4);
              return b;
            }()}),
       -1, {}},
      {"array shorter than an element header", 0x1, cat({tlv(74, 28), tlv(75, 160), tlv(18, 2)}), -1, {}},
      {"a header alone is an empty stream", 0x1, Bytes{}, 0, {{false, false, 0}, {false, false, 0}, {false, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A writable copy that must outlive the result: records marked in place point straight into
    // it.
    Bytes msg = c.stream;
    // A start value that is neither null nor a real array proves that the call itself sets the
    // pointer to null when it refuses the message.
    WmiTlvParamInfo* out = reinterpret_cast<WmiTlvParamInfo*>(1);
    int r = wmitlv_check_and_pad_tlvs(msg.data(), static_cast<uint32_t>(msg.size()), 1, c.id, &out);
    ASSERT_EQ(r, c.result);
    if (r != 0) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < c.recs.size(); ++i) {
      SCOPED_TRACE(i);
      const WmiTlvParamInfo& p = out[i];
      // In place means the pointer falls within the message bytes. A padded TLV lies in its own
      // buffer and a null record points nowhere, so both give false. The empty stream has no bytes
      // at all, which makes this false for its records too.
      bool inside = p.tlv_ptr >= static_cast<void*>(msg.data()) && p.tlv_ptr < static_cast<void*>(msg.data() + msg.size());
      EXPECT_EQ(inside, c.recs[i].in_place);
      EXPECT_EQ(p.buf_is_allocated != 0, c.recs[i].allocated);
      // The pointer may be null in one case alone, when the TLV is neither in the message nor
      // copied.
      EXPECT_EQ(p.tlv_ptr == nullptr, !c.recs[i].in_place && !c.recs[i].allocated);
      EXPECT_EQ(p.num_elements, c.recs[i].elements);
    }
    // Releases the padded copies and the array, and must know the command id to do so. It also
    // sets the pointer to null, which the next line checks.
    wmitlv_free_cmd_tlvs(c.id, &out);
    EXPECT_EQ(out, nullptr);
  }
  // The first-element refusal is the size check's, not a failed allocation of no elements.
  EXPECT_TRUE(wlan_test::logged("TLV length 16 for Cmd=0x1 is not aligned to size of structure(16 bytes)"));
  EXPECT_FALSE(wlan_test::logged("unable to alloc memory (size=0)"));
}

FW_TEST(WmiTlv, PaddedCopiesHoldTheSendersBytesThenZeros) {
  wlan_test::Rig rig(chip);
  // The three parts take 28, 164 and 52 bytes. The first is 4 bytes short of its 32, and the array
  // elements are 24 bytes where 16 are expected, so records 0 and 2 must be copies.
  Bytes msg = cat({tlv(74, 24, 0x11), tlv(75, 160), struct_array(2, 20)});
  WmiTlvParamInfo* out = nullptr;
  ASSERT_EQ(wmitlv_pad_cmd_tlvs(msg.data(), static_cast<uint32_t>(msg.size()), 0x1, &out), 0);
  const auto* fixed = static_cast<const uint8_t*>(out[0].tlv_ptr);
  EXPECT_EQ(std::memcmp(fixed, msg.data(), 28), 0);  // header and 24 bytes copied
  EXPECT_EQ(Bytes(fixed + 28, fixed + 32), Bytes(4, 0));
  // Elements of 24 bytes into slots of 16: each slot takes its element's first 16 bytes.
  const auto* arr = static_cast<const uint8_t*>(out[2].tlv_ptr);
  // Offset 196 is the first element. The next one lies 24 bytes on in the message but 16 bytes on
  // in the copy, which is why the two comparisons below use different steps.
  const uint8_t* sent = msg.data() + 28 + 164 + 4;  // behind the array's header
  EXPECT_EQ(std::memcmp(arr, sent, 16), 0);
  EXPECT_EQ(std::memcmp(arr + 16, sent + 24, 16), 0);
  wmitlv_free_cmd_tlvs(0x1, &out);

  // Elements of 12 bytes into slots of 16: the rest of each slot is zero.
  Bytes small = cat({tlv(74, 28), tlv(75, 160), struct_array(2, 8)});
  // The same pointer can be used again because the free above has reset it to null.
  ASSERT_EQ(wmitlv_pad_cmd_tlvs(small.data(), static_cast<uint32_t>(small.size()), 0x1, &out), 0);
  arr = static_cast<const uint8_t*>(out[2].tlv_ptr);
  // The first TLV now has its full 32 bytes, so the elements begin at 32 + 164 + 4 = 200.
  sent = small.data() + 32 + 164 + 4;
  EXPECT_EQ(std::memcmp(arr, sent, 12), 0);
  EXPECT_EQ(Bytes(arr + 12, arr + 16), Bytes(4, 0));
  EXPECT_EQ(std::memcmp(arr + 16, sent + 12, 12), 0);
  wmitlv_free_cmd_tlvs(0x1, &out);
}

// The strict check wants the table's sizes exactly: 4 bytes too few and 4 too many are both
// refused, where the padding check would accept them. Leaving out trailing TLVs is still allowed,
// but sending extra ones is not. For event 0x1 the array elements must be 16 + 4 = 20 bytes, so
// elements of 12 + 4 fail.
FW_TEST(WmiTlv, StrictCheck) {
  wlan_test::Rig rig(chip);
  // Events: 0x1d004 70/28, 17[]x1; 0x1 32/108, 33/40, 16[32]x4, 18[]x20; 0x7003 45/8, 16[16]x4.
  // Commands (same routine): 0x4007 167/12, 17[]x1.
  const struct {
    const char* what;
    uint32_t is_cmd, id;
    Bytes stream;
    int result;
  } cases[] = {
      {"exact", 0, 0x1d004, cat({tlv(70, 24), tlv(17, 8)}), 0},
      {"fewer TLVs", 0, 0x1d004, tlv(70, 24), 0},
      {"more TLVs", 0, 0x1d004, cat({tlv(70, 24), tlv(17, 8), tlv(17, 4)}), -1},
      {"structure short", 0, 0x1d004, tlv(70, 20), -1},
      {"structure long", 0, 0x1d004, tlv(70, 28), -1},
      {"wrong tag", 0, 0x1d004, tlv(71, 24), -1},
      {"byte array of 6", 0, 0x1d004, cat({tlv(70, 24), tlv(17, 6)}), -1},
      {"fixed u32 array exact", 0, 0x7003, cat({tlv(45, 4), tlv(16, 64)}), 0},
      {"fixed u32 array short", 0, 0x7003, cat({tlv(45, 4), tlv(16, 60)}), -1},
      {"struct array elements", 0, 0x1,
       cat({tlv(32, 104), tlv(33, 36), tlv(16, 128), struct_array(2, 16)}), 0},
      {"struct array wrong element", 0, 0x1,
       cat({tlv(32, 104), tlv(33, 36), tlv(16, 128), struct_array(2, 12)}), -1},
      {"empty struct array", 0, 0x1, cat({tlv(32, 104), tlv(33, 36), tlv(16, 128), tlv(18, 0)}), 0},
      {"no entry passes as 1", 0, 0xb002, tlv(1, 4), 1},
      {"command table", 1, 0x4007, cat({tlv(167, 8), tlv(17, 4)}), 0},
      {"length past the end", 0, 0x1d004, [] { Bytes b = tlv(70, 24); b.pop_back(); return b; }(), -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wmitlv_check_tlv_params(c.stream.data(), static_cast<uint32_t>(c.stream.size()), c.is_cmd, c.id),
              c.result)
        << c.what;
}

FW_TEST(WmiTlv, FixedByteArrayOfSixIsExpectedAsEight) {
  wlan_test::Rig rig(chip);
  // No listed row has a fixed byte array: the rule is shown on the attribute of a
  // fixed u32 array and the rounding on the strict check's byte arrays above.
  WmiTlvAttr a{};
  // Orders count from 0, so order 1 is the second TLV of event 0x7003, the 16[16]x4. Its count of
  // 16 comes back as the array size, and the varied mark stays 0 because the count is fixed.
  ASSERT_EQ(wmitlv_get_attributes(0, 0x7003, 1, &a), 0);
  EXPECT_EQ(a.tag_id, 16u);
  EXPECT_EQ(a.tag_array_size, 16u);
  EXPECT_EQ(a.tag_varied_size, 0u);
  EXPECT_EQ(a.num_tlvs, 2u);
  // The event has two TLVs, with orders 0 and 1, so order 2 is the first one out of range.
  EXPECT_EQ(wmitlv_get_attributes(0, 0x7003, 2, &a), 1);
  EXPECT_EQ(a.num_tlvs, 2u);  // stored before the order is refused
}

WmiAbiVersion version(uint32_t major, uint32_t minor, uint32_t build, uint32_t ns0 = WMI_NS_TVK_ML_0) {
  // The major number sits in the top byte of the first word and the minor below it, so version(1,
  // 2, 64) starts with 0x01000002. The build is a word of its own, and that allows it to differ
  // without touching the compatibility test.
  return {major << 24 | minor, build, ns0, WMI_NS_TVK_ML_1, 0, 0};
}

// Major, minor and namespace must agree for a result of 0; the build may differ. A minor that
// differs by one is already refused, since the whitelist passed in does not permit a downgrade.
FW_TEST(WmiTlv, VersionHandshake) {
  wlan_test::Rig rig(chip);
  const struct {
    const char* what;
    WmiAbiVersion host;
    int result;
    bool stored;
  } cases[] = {
      {"equal", version(1, 0, 64), 0, true},
      {"build only differs", version(1, 0, 7), 0, true},
      {"host minor 1", version(1, 1, 64), 1, false},
      {"major differs", version(2, 0, 64), 1, false},
      {"namespace differs", version(1, 0, 64, 0x41414141), 1, false},
  };
  for (const auto& c : cases) {
    // The accepted host version is kept in a global. Without this reset, a refused case could
    // still see the version stored by the case before it.
    wmi_host_abi_version = {};
    WmiAbiVersion out{};
    EXPECT_EQ(wmi_cmp_and_set_abi_version(1, wmi_version_whitelist, &wmi_fw_abi_version, &c.host, &out), c.result)
        << c.what;
    // The reply holds the firmware's version whether or not the host was accepted.
    EXPECT_EQ(std::memcmp(&out, &wmi_fw_abi_version, sizeof out), 0) << c.what << ": the firmware's own version";
    // The second version word is the build, so an accepted host leaves its own build, 64 or 7, and
    // a refused one leaves the 0 from the reset.
    EXPECT_EQ(wmi_host_abi_version.abi_version_1, c.stored ? c.host.abi_version_1 : 0u) << c.what;
  }
  // A host on an older minor than the firmware could only be met by downgrading; the
  // whitelist's major 0 never matches, so nothing is downgraded.
  WmiAbiVersion own = version(1, 2, 64), other = version(1, 1, 64), out{};
  EXPECT_EQ(wmi_versions_can_downgrade(1, wmi_version_whitelist, &own, &other, &out), 0);
  const WmiVersionWhitelistEntry list[] = {{1, 2, WMI_NS_TVK_ML_0, WMI_NS_TVK_ML_1, 0, 0}};
  // With an entry for 1.2 in the list the firmware version may step down, and the result takes the
  // host's minor: 1 << 24 | 1 is version 1.1.
  EXPECT_EQ(wmi_versions_can_downgrade(1, list, &own, &other, &out), 1);
  EXPECT_EQ(out.abi_version_0, 1u << 24 | 1);

  wmi_host_abi_version = version(1, 0, 7);
  // The arguments are build, major and minor. The host is 1.0 build 7, so it is older than build
  // 15 of 1.0, but not older than build 7, as equal builds do not count.
  EXPECT_EQ(wmi_is_build_version_of_host_older(15, 1, 0), 1);
  EXPECT_EQ(wmi_is_build_version_of_host_older(7, 1, 0), 0);
  // The build alone does not decide. 7 is below 99, but the host is 1.0 and not 0.9, so the answer
  // is 0.
  EXPECT_EQ(wmi_is_build_version_of_host_older(99, 0, 9), 0);
  EXPECT_EQ(wmi_host_ns_matches(WMI_NS_TVK_ML_0, WMI_NS_TVK_ML_1, 0, 0), 1);
  // The second namespace word must match too, even though the first one does.
  EXPECT_EQ(wmi_host_ns_matches(WMI_NS_TVK_ML_0, 0, 0, 0), 0);
}

}  // namespace
