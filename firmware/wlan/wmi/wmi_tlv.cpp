// Checks of the WMI TLV streams against the expected-TLV tables, the padding of host
// commands to the firmware's structure sizes, and the WMI ABI version comparison.
#include "wmi_tlv.h"

#include <cstring>

#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "wmi_tlv_helper";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
// Passed as the order to wmitlv_get_attributes, it asks for num_tlvs alone. It is tested there
// before the range check, which would otherwise refuse it as an order beyond the entry's count.
constexpr uint32_t kOnlyCount = 0xffffffffu;

#define TLV_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, (level), __VA_ARGS__)

// The word count returned with the table is the bound of the lookup's walk, so the pointer and the
// count must come from the same branch.
const uint32_t* table_of(uint32_t is_cmd, uint32_t* words) {
  if (is_cmd) {
    *words = WMI_CMD_TLV_TABLE_WORDS;
    return WmiTlvCmdAttrTable.data();
  }
  *words = WMI_EVT_TLV_TABLE_WORDS;
  return WmiTlvEvtAttrTable.data();
}
const char* kind_of(uint32_t is_cmd) { return is_cmd ? "Cmd" : "Evt"; }

// Copies byte by byte because a TLV header may sit at any address: a value length that is not a
// multiple of 4 shifts all later headers in wmitlv_check_and_pad_tlvs.
uint32_t read_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The number of TLVs the table expects for the id, or -1 when it has no entry.
int64_t expected_tlvs(const char* fn, uint32_t is_cmd, uint32_t id) {
  WmiTlvAttr a{};
  // The count comes from an 8-bit field, so a found entry gives 0 to 255 and cannot be confused
  // with -1. The signed 64-bit result also keeps -1 negative when callers compare it with their
  // unsigned counters.
  if (wmitlv_get_attributes(is_cmd, id, kOnlyCount, &a) != 0) {
    TLV_LOG(kErr, "%s: ERROR: Couldn't get expected number of TLVs for Cmd=%d\n", fn, id);
    return -1;
  }
  return a.num_tlvs;
}

// One TLV seen in a stream, with the table's expectation at its position.
struct Seen {
  // len is the value length from the header, without the 4 header bytes.
  uint32_t tag, len;
  const uint8_t* data;  // behind the header for arrays, at the header for a structure
  WmiTlvAttr attr;
};

// Header, bounds, attributes and tag of the TLV at `offset`: 0, or -1 with its message.
int take_tlv(const char* fn, const uint8_t* buf, uint32_t length, uint32_t offset, uint32_t is_cmd, uint32_t id,
             uint32_t order, Seen* s) {
  // Reads 4 bytes at offset unchecked; both callers enter their loop body only while at least 4
  // bytes remain.
  uint32_t hdr = read_u32(buf + offset);
  s->len = WmiTlvGetLen(hdr);
  s->tag = WmiTlvGetTag(hdr);
  // The sum is taken in 64 bits so that it cannot wrap. With length 20 and offset 12, a len of 4
  // ends exactly at 20 and passes, while a len of 8 would end at 24 and is refused.
  if (static_cast<uint64_t>(offset) + s->len + 4 > length) {
    TLV_LOG(kErr, "%s: ERROR: Invalid TLV length for Cmd=%d Tag_order=%d buf_idx=%d Tag:%d Len:%d TotalLen:%d\n",
            fn, id, order, offset, s->tag, s->len, length);
    return -1;
  }
  if (wmitlv_get_attributes(is_cmd, id, order, &s->attr) != 0) {
    TLV_LOG(kErr, "%s: ERROR: No TLV attributes found for Cmd=%d Tag_order=%d\n", fn, id, order);
    return -1;
  }
  TLV_LOG(kTrace, "%s: [tlv %d]: tag=%d, len=%d\n", fn, order, s->tag, s->len);
  // Matching is by position: the TLV at this order must carry the tag the table lists there. A
  // sender can therefore leave out TLVs at the end of a stream, but not one in the middle.
  if (s->tag != s->attr.tag_id) {
    TLV_LOG(kErr, "%s: ERROR: TLV has wrong tag in order for Cmd=0x%x. Given=%d, Expected=%d.\n", fn, id, s->tag,
            s->attr.tag_id);
    return -1;
  }
  // Table sizes of structures include the header, so their data starts at it. Array sizes count
  // elements only, so the header is stepped over.
  s->data = WmiTlvIsArrayTag(s->tag) ? buf + offset + 4 : buf + offset;
  return 0;
}

// The strict length test for array tags, used by wmitlv_check_tlv_params after take_tlv has
// matched the tag. Variable arrays need a whole number of elements, fixed arrays the exact length
// from the table.
int check_array(const char* fn, uint32_t id, uint32_t order, const Seen& s) {
  const WmiTlvAttr& a = s.attr;
  uint32_t elem = a.tag_struct_size;
  if (a.tag_varied_size) {
    if (a.tag_array_size != WMITLV_ARR_SIZE_INVALID) {
      TLV_LOG(kErr, "%s: ERROR: array_size should be invalid for Array TLV Cmd=0x%x Tag=%d\n", fn, id, s.tag);
      return -1;
    }
    // An empty variable array is valid and leaves before the element tests.
    if (s.len == 0) return 0;
    // Testing elem for zero first keeps the modulo from dividing by zero. For elements of 16
    // bytes, a length of 32 passes and 40 leaves 8 over and is refused.
    if (elem == 0 || s.len % elem != 0) {
      TLV_LOG(kErr, "%s: ERROR: TLV length %d for Cmd=0x%x is not aligned to size of structure(%d bytes)\n", fn,
              s.len, id, elem);
      return -1;
    }
    if (s.tag == WMITLV_TAG_ARRAY_STRUC) {
      for (uint32_t at = 0; at < s.len; at += elem) {
        // Every element must state the table's size in its own header: for 16-byte elements each
        // header has to give a length of 12. The stride is the table's size, so one differing
        // element already fails the stream.
        uint32_t given = WmiTlvGetLen(read_u32(s.data + at)) + 4;
        if (given != elem) {
          TLV_LOG(kErr, "%s: ERROR: TLV has wrong length for Cmd=0x%x. Tag_order=%d  Tag=%d, Given_Len:%d Expected_Len=%d.\n",
                  fn, id, order, s.tag, given, elem);
          return -1;
        }
      }
      return 0;
    }
    if (s.tag > WMITLV_TAG_ARRAY_FIXED_STRUC) {
      TLV_LOG(kErr, "%s ERROR Need to handle the Array tlv %d for variable length for Cmd=0x%x\n", fn, s.tag, id);
      return -1;
    }
    return 0;
  }
  if (a.tag_array_size == WMITLV_ARR_SIZE_INVALID) {
    TLV_LOG(kErr, "%s: ERROR: array_size can't be invalid for Array TLV Cmd=0x%x Tag=%d\n", fn, id, s.tag);
    return -1;
  }
  // Both factors are 9-bit table fields, so the product cannot overflow. Eight elements of 4 bytes
  // must arrive as exactly 32 bytes.
  uint32_t expected = elem * a.tag_array_size;
  // Byte arrays travel rounded up to a multiple of 4, so 5 expected bytes mean a length of 8.
  if (s.tag == WMITLV_TAG_ARRAY_BYTE) expected = (expected + 3) & ~3u;
  if (s.len != expected) {
    TLV_LOG(kErr, "%s: ERROR: TLV has wrong length for Cmd=0x%x. Tag_order=%d  Tag=%d, Given_Len:%d Expected_Len=%d.\n", fn,
            id, order, s.tag, s.len, expected);
    return -1;
  }
  return 0;
}

// The padded copy of an array of structures whose elements differ from the firmware's size.
int pad_struct_array(const char* fn, const Seen& s, uint32_t count, uint32_t seen_elem, WmiTlvParamInfo* rec) {
  uint32_t elem = s.attr.tag_struct_size;
  // Fixed arrays of structures also arrive here when their total length differs from the table,
  // but without a known element size they cannot be re-spaced, so they are refused.
  if (!s.attr.tag_varied_size) {
    TLV_LOG(kErr, "%s: ERROR: TLV (tag=%d) should be variable-length and not fixed length\n", fn, s.tag);
    return -1;
  }
  TLV_LOG(kTrace, "%s: WARN: TLV array of structures needs padding. tlv_size_diff=%d\n", fn,
          static_cast<int>(seen_elem) - static_cast<int>(elem));
  void* copy = nullptr;
  uint32_t size = count * elem;
  if (palAllocateMemory(&copy, size) != 0 || copy == nullptr) {
    TLV_LOG(kErr, "%s: Error: unable to alloc memory (size=%d) for padding the TLV array %d\n", fn, size, s.tag);
    return -1;
  }
  // Zeroing first makes the fields that a shorter sender's structure lacks read as 0.
  std::memset(copy, 0, size);
  // Source and copy advance by different strides, and the smaller size is taken from each element.
  // Three 12-byte elements padded to 16 fill 48 bytes, with element 1 moving from offset 12 to 16.
  // Longer elements lose their tail. The element headers are copied too and still state the
  // sender's length.
  uint32_t take = seen_elem < elem ? seen_elem : elem;
  for (uint32_t i = 0; i < count; ++i)
    std::memcpy(static_cast<uint8_t*>(copy) + i * elem, s.data + i * seen_elem, take);
  *rec = {copy, count, 1};
  return 0;
}

// Records one TLV of a host command in the padded array: in place, or copied into a
// buffer of the firmware's size when the sender's is shorter.
int pad_one(const char* fn, uint32_t id, const Seen& s, WmiTlvParamInfo* rec) {
  const WmiTlvAttr& a = s.attr;
  bool array = WmiTlvIsArrayTag(s.tag);
  // Put on the same footing as the table's size: value only for arrays, header included for
  // structures.
  uint32_t seen = array ? s.len : s.len + 4;
  uint32_t count = 0;
  int32_t diff = 0;
  uint32_t seen_elem = 0;
  if (a.tag_varied_size) {
    if (s.tag == WMITLV_TAG_ARRAY_STRUC) {
      if (s.len != 0) {
        // Each element carries its own header; the first one says how large they are.
        seen_elem = s.len < 4 ? 0 : WmiTlvGetLen(read_u32(s.data)) + 4;
        // seen_elem is 0 only when the value is too short to hold an element header. The test also
        // protects the division that follows, and an element claiming more than the whole array is
        // refused.
        if (seen_elem == 0 || seen_elem > s.len) {
          TLV_LOG(kErr, "%s: ERROR: TLV length %d for Cmd=0x%x is not aligned to size of structure(%d bytes)\n", fn,
                  s.len, id, a.tag_struct_size);
          return -1;
        }
        count = s.len / seen_elem;
        // Negative when the sender's elements are shorter than the firmware's, such as 12 - 16 =
        // -4. Any nonzero value, longer elements included, leads to a re-spaced copy because
        // handlers index with the firmware's size.
        diff = static_cast<int32_t>(seen_elem) - static_cast<int32_t>(a.tag_struct_size);
        TLV_LOG(kTrace, "%s: WARN: TLV array of structures in_tlv_len=%d struct_size:%d diff:%d num_of_elems=%d \n", fn,
                s.len, seen_elem, diff, count);
      }
    } else if (s.tag >= WMITLV_TAG_ARRAY_UINT32 && s.tag <= WMITLV_TAG_ARRAY_FIXED_STRUC && a.tag_struct_size != 0) {
      // diff stays 0 here, so these arrays are always used in place. A 12-byte value of 4-byte
      // elements counts 3.
      count = s.len / a.tag_struct_size;
    } else {
      TLV_LOG(kErr, "%s ERROR Need to handle this tag ID for variable length\n", fn);
      return -1;
    }
  } else if (a.tag_array_size == WMITLV_ARR_SIZE_INVALID) {
    diff = static_cast<int32_t>(seen) - static_cast<int32_t>(a.tag_struct_size);
    // A structure that consists of its header alone counts as 0 elements, even though its padded
    // copy is still made.
    count = seen > 4 ? 1 : 0;
  } else {
    diff = static_cast<int32_t>(s.len) - static_cast<int32_t>(a.tag_struct_size * a.tag_array_size);
    // The table's count is reported even for a short array, since the copy below is filled up to
    // that many elements.
    count = a.tag_array_size;
  }

  // Must come before the flat copy below, which would leave the elements at the sender's spacing.
  if (s.tag == WMITLV_TAG_ARRAY_STRUC && diff != 0) return pad_struct_array(fn, s, count, seen_elem, rec);
  if (diff < 0) {
    TLV_LOG(kTrace, "%s: WARN: TLV needs padding. tlv_size_diff=%d\n", fn, diff);
    // Only structures and fixed arrays reach this point with a negative diff. A 20-byte structure
    // sent with a value length of 12 has seen 16 and diff -4: 20 bytes are allocated, 16 copied
    // and the last 4 stay 0.
    uint32_t size = array ? a.tag_struct_size * a.tag_array_size : a.tag_struct_size;
    void* copy = nullptr;
    if (palAllocateMemory(&copy, size) != 0 || copy == nullptr) {
      TLV_LOG(kErr, "%s: Error: unable to alloc memory (size=%d) for padding the TLV %d\n", fn, size, s.tag);
      return -1;
    }
    std::memset(copy, 0, size);
    std::memcpy(copy, s.data, seen);
    *rec = {copy, count, 1};
    return 0;
  }
  // Nothing is cut from the stream: the record points at the longer TLV and its tail is simply
  // beyond the size the firmware knows.
  if (diff > 0) TLV_LOG(kTrace, "%s: WARN: TLV truncated. tlv_size_diff=%d, curr_tlv_len=%d\n", fn, diff, s.len);
  // The record points into the command buffer, which must therefore outlive it. An empty variable
  // array gets null, as its data pointer would already be at the next TLV.
  void* at = (a.tag_varied_size && s.len == 0) ? nullptr : const_cast<uint8_t*>(s.data);
  *rec = {at, count, 0};
  return 0;
}

// Replaces major and minor only; build and namespace are kept from ns. Major 1 and minor 5 give
// 0x01000005.
WmiAbiVersion version_of(uint32_t major, uint32_t minor, const WmiAbiVersion& ns) {
  WmiAbiVersion v = ns;
  v.abi_version_0 = major << 24 | (minor & 0xffffff);
  return v;
}

void log_version(const char* text, const char* fn, const WmiAbiVersion& v) {
  TLV_LOG(kTrace, text, fn, WmiAbiMajor(v), WmiAbiMinor(v), v.abi_version_1, v.abi_version_ns_0, v.abi_version_ns_1,
          v.abi_version_ns_2, v.abi_version_ns_3);
}
// Joins string literals at compile time, so lead must be a literal, and it must hold the one %s
// that takes fn before the seven version values of log_version.
#define VERSION_TEXT(lead) lead "Mj=%d, Mn=%d, bd=%d, ns0=0x%x ns1:0x%x ns2:0x%x ns3:0x%x\n"

bool same_ns(const WmiAbiVersion& a, const WmiAbiVersion& b) {
  return a.abi_version_ns_0 == b.abi_version_ns_0 && a.abi_version_ns_1 == b.abi_version_ns_1 &&
         a.abi_version_ns_2 == b.abi_version_ns_2 && a.abi_version_ns_3 == b.abi_version_ns_3;
}
}  // namespace

const WmiAbiVersion wmi_fw_abi_version = {1u << 24, 64, WMI_NS_TVK_ML_0, WMI_NS_TVK_ML_1, 0, 0};
// Major 0 never matches the firmware's major 1: no downgrade ever takes place.
const WmiVersionWhitelistEntry wmi_version_whitelist[1] = {{0, 0, WMI_NS_TVK_ML_0, WMI_NS_TVK_ML_1, 0, 0}};
// All zeros until wmi_cmp_and_set_abi_version finds equal versions; a successful downgrade leaves
// it as it was. The two host queries at the end read it.
WmiAbiVersion wmi_host_abi_version;

// Returns 0 when found and 1 otherwise. With kOnlyCount, or an order beyond the count, only
// num_tlvs is written and the other fields keep their old values.
int wmitlv_get_attributes(uint32_t is_cmd, uint32_t id, uint32_t order, WmiTlvAttr* out) {
  const char* fn = "wmitlv_get_attributes";
  uint32_t words = 0;
  const uint32_t* t = table_of(is_cmd, &words);
  // Steps from one entry header to the next over the TLV words between them. The header 0x02003003
  // has 2 TLV words, so the next header is 3 words on.
  for (uint32_t i = 0; i < words; i += 1 + (t[i] >> 24)) {
    if ((t[i] & 0xffffff) != id) continue;
    uint32_t n = t[i] >> 24;
    out->num_tlvs = n;
    if (order == kOnlyCount) {
      TLV_LOG(kTrace, "%s: WMI TLV attribute definitions for %s:0x%x found; num_of_tlvs:%d\n", fn, kind_of(is_cmd), id, n);
      return 0;
    }
    if (order >= n || i + 1 + order >= words) {
      TLV_LOG(kErr, "%s: ERROR: TLV order %d greater than num_of_tlvs:%d for %s:0x%x\n", fn, order, n, kind_of(is_cmd), id);
      return 1;
    }
    uint32_t w = t[i + 1 + order];
    out->tag_order = order;
    out->tag_id = WmiTlvWordTag(w);
    out->tag_struct_size = WmiTlvWordSize(w);
    out->tag_varied_size = WmiTlvWordVariable(w);
    out->tag_array_size = WmiTlvWordArraySize(w);
    TLV_LOG(kTrace, "%s: WMI TLV attributes for %s:0x%x tlv[%d]:0x%x\n", fn, kind_of(is_cmd), id, order, w);
    return 0;
  }
  TLV_LOG(kErr, "%s: ERROR: Didn't found WMI TLV attribute definitions for %s:0x%x\n", fn, kind_of(is_cmd), id);
  return 1;
}

// Returns 1 for an id without an entry, -1 for a bad stream and 0 for a good one. Unlike the
// padding path it accepts no size differences, and a TLV beyond the expected number fails in
// take_tlv.
int wmitlv_check_tlv_params(const void* buffer, uint32_t length, uint32_t is_cmd, uint32_t id) {
  const char* fn = "wmitlv_check_tlv_params";
  int64_t expected = expected_tlvs(fn, is_cmd, id);
  if (expected < 0) return 1;
  const auto* buf = static_cast<const uint8_t*>(buffer);
  // A null buffer is treated as an empty stream, which passes for a known id.
  if (buf == nullptr) length = 0;
  uint32_t order = 0;
  // take_tlv keeps offset from passing length, so the subtraction cannot wrap. One to three bytes
  // left at the end are ignored.
  for (uint32_t offset = 0; length - offset >= 4 && offset < length; ++order) {
    Seen s{};
    if (take_tlv(fn, buf, length, offset, is_cmd, id, order, &s) != 0) return -1;
    if (!WmiTlvIsArrayTag(s.tag)) {
      if (s.len + 4 != s.attr.tag_struct_size) {
        TLV_LOG(kErr, "%s: ERROR: TLV has wrong length for Cmd=0x%x. Given=%d, Expected=%d.\n", fn, id, s.len + 4,
                s.attr.tag_struct_size);
        return -1;
      }
    } else if (check_array(fn, id, order, s) != 0) {
      return -1;
    }
    // Applies to variable byte arrays as well: a 10-byte value is refused even though its element
    // size is 1.
    if (s.len % 4 != 0) {
      TLV_LOG(kErr, "%s: ERROR: TLV length %d for Cmd=0x%x is not aligned to %d bytes\n", fn, s.len, id, 4);
      return -1;
    }
    offset += 4 + s.len;
  }
  // Too few TLVs is only traced, not an error, so a caller cannot conclude from 0 that every
  // expected TLV is present.
  if (order < expected)
    TLV_LOG(kTrace, "%s: WARNING: Less num of TLV's filled for Cmd=0x%x Given %d Expected %d\n", fn, id, order,
            static_cast<uint32_t>(expected));
  return 0;
}

// Returns 1 for an unknown id and -1 for a failure, both with *out null. On 0 the caller owns the
// array and must release it with wmitlv_free_allocated_tlvs, using the same is_cmd and id.
int wmitlv_check_and_pad_tlvs(void* buffer, uint32_t length, uint32_t is_cmd, uint32_t id, WmiTlvParamInfo** out) {
  const char* fn = "wmitlv_check_and_pad_tlvs";
  *out = nullptr;
  int64_t n = expected_tlvs(fn, is_cmd, id);
  if (n < 0) return 1;
  uint32_t size = static_cast<uint32_t>(n) * sizeof(WmiTlvParamInfo);
  void* mem = nullptr;
  if (n == 0 || palAllocateMemory(&mem, size) != 0 || mem == nullptr) {
    TLV_LOG(kErr, "%s: Error: unable to alloc memory (size=%d) for TLV\n", fn, size);
    return -1;
  }
  // Zeroed records stand for absent TLVs, and they let the cleanup after a failure halfway skip
  // every slot not yet filled.
  std::memset(mem, 0, size);
  auto* array = static_cast<WmiTlvParamInfo*>(mem);
  const auto* buf = static_cast<const uint8_t*>(buffer);
  if (buf == nullptr) length = 0;
  uint32_t offset = 0;
  // Stops after n TLVs, so extra ones from a newer sender are ignored here and never index past
  // the array.
  for (uint32_t i = 0; offset < length && length - offset >= 4 && i < n; ++i) {
    Seen s{};
    if (take_tlv(fn, buf, length, offset, is_cmd, id, i, &s) != 0 || pad_one(fn, id, s, &array[i]) != 0) {
      // Frees the copies made for earlier TLVs along with the array. pad_one fills its record only
      // on success, so the failing slot holds nothing to free.
      wmitlv_free_allocated_tlvs(is_cmd, id, &array);
      return -1;
    }
    offset += 4 + s.len;
  }
  *out = array;
  return 0;
}

void wmitlv_free_allocated_tlvs(uint32_t is_cmd, uint32_t id, WmiTlvParamInfo** array) {
  const char* fn = "wmitlv_free_allocated_tlvs";
  if (array == nullptr || *array == nullptr) {
    TLV_LOG(kTrace, "%s: Nothing to free for CMD/Event 0x%x\n", fn, id);
    return;
  }
  // The number of records is not stored with the array but looked up again, hence the need for the
  // id it was built with.
  int64_t n = expected_tlvs(fn, is_cmd, id);
  if (n < 0) return;
  // Records made in place point into the command buffer and must not be freed; the flag tells them
  // apart.
  for (int64_t i = 0; i < n; ++i)
    if ((*array)[i].buf_is_allocated) palFreeMemory((*array)[i].tlv_ptr);
  palFreeMemory(*array);
  *array = nullptr;
}

// The build number is left out: two sides that differ only in abi_version_1 count as equal.
int wmi_versions_equal(const WmiAbiVersion* a, const WmiAbiVersion* b) {
  return a->abi_version_0 == b->abi_version_0 && same_ns(*a, *b) ? 1 : 0;
}

int wmi_versions_can_downgrade(uint32_t count, const WmiVersionWhitelistEntry* whitelist, const WmiAbiVersion* own,
                               const WmiAbiVersion* other, WmiAbiVersion* out) {
  const char* fn = "wmi_versions_can_downgrade";
  *out = *own;
  // Only our own minor can be lowered, so a higher minor on the other side is refused at once, as
  // is any difference in major or namespace.
  if (!same_ns(*own, *other) || WmiAbiMajor(*own) != WmiAbiMajor(*other) || WmiAbiMinor(*own) < WmiAbiMinor(*other)) {
    TLV_LOG(kTrace, "%s: Warning: incompatible WMI version.\n", fn);
    return 0;
  }
  uint32_t major = WmiAbiMajor(*own), minor = WmiAbiMinor(*own), target = WmiAbiMinor(*other);
  // Each step down needs a whitelist entry for the minor being left. Going from 1.3 to 1.1 takes
  // entries for 1.3 and 1.2; with only the first, the walk stops at 1.2, which is returned in out
  // together with 0.
  while (minor > target) {
    const WmiVersionWhitelistEntry* hit = nullptr;
    for (uint32_t i = 0; i < count && hit == nullptr; ++i) {
      const WmiVersionWhitelistEntry& e = whitelist[i];
      if (e.major == major && e.minor == minor && e.ns0 == own->abi_version_ns_0 && e.ns1 == own->abi_version_ns_1 &&
          e.ns2 == own->abi_version_ns_2 && e.ns3 == own->abi_version_ns_3)
        hit = &e;
    }
    if (hit == nullptr) break;
    TLV_LOG(kTrace, "%s: Note: found a whitelist entry to downgrade. wh. list ver: %d,%d,0x%x 0x%x 0x%x 0x%x\n", fn,
            hit->major, hit->minor, hit->ns0, hit->ns1, hit->ns2, hit->ns3);
    --minor;
  }
  *out = version_of(major, minor, *own);
  if (minor == target) return 1;
  TLV_LOG(kTrace, "%s: Warning: incompatible WMI version and cannot downgrade.\n", fn);
  return 0;
}

// Returns 0 when the versions are equal or a downgrade reaches the other side's, 1 otherwise. On a
// mismatch out still holds a version: our own, or the lowest one the whitelist allowed.
int wmi_cmp_and_set_abi_version(uint32_t count, const WmiVersionWhitelistEntry* whitelist, const WmiAbiVersion* own,
                                const WmiAbiVersion* other, WmiAbiVersion* out) {
  const char* fn = "wmi_cmp_and_set_abi_version";
  log_version(VERSION_TEXT("%s: Our WMI Version: "), fn, *own);
  log_version(VERSION_TEXT("%s: Opposite side WMI Version: "), fn, *other);
  *out = *own;
  if (wmi_versions_equal(own, other)) {
    log_version(VERSION_TEXT("%s: Host and FW Compatible WMI Versions. Ret version: "), fn, *out);
    // Keeps the other side's record rather than ours, since its build number may differ and is
    // compared later.
    wmi_host_abi_version = *other;
    log_version(VERSION_TEXT("%s: Host WMI Versions. version: "), fn, wmi_host_abi_version);
    return 0;
  }
  if (wmi_versions_can_downgrade(count, whitelist, own, other, out)) {
    log_version(VERSION_TEXT("%s: Host downgraded WMI Versions to match fw. Ret version: "), fn, *out);
    return 0;
  }
  log_version(VERSION_TEXT("%s: WARN: Host WMI Versions mismatch with fw. Ret version: "), fn, *out);
  return 1;
}

int wmi_host_ns_matches(uint32_t ns0, uint32_t ns1, uint32_t ns2, uint32_t ns3) {
  const WmiAbiVersion& h = wmi_host_abi_version;
  return h.abi_version_ns_0 == ns0 && h.abi_version_ns_1 == ns1 && h.abi_version_ns_2 == ns2 && h.abi_version_ns_3 == ns3
             ? 1
             : 0;
}

int wmi_is_build_version_of_host_older(uint32_t build, uint32_t major, uint32_t minor) {
  const char* fn = "wmi_is_build_version_of_host_older";
  const WmiAbiVersion& h = wmi_host_abi_version;
  log_version(VERSION_TEXT("%s: Host WMI Versions. version: "), fn, h);
  TLV_LOG(kTrace, "%s: Build Version Host=%d, Compared to %d\n", fn, h.abi_version_1, build);
  TLV_LOG(kTrace, "%s: Major Version Host=%d, Compared to %d\n", fn, WmiAbiMajor(h), major);
  TLV_LOG(kTrace, "%s: Minor Version Host=%d, Compared to %d\n", fn, WmiAbiMinor(h), minor);
  // Ordered from most to least significant, although build is the first parameter. Host 1.0 build
  // 64 against 1.0 build 70 ties twice, then 64 < 70 returns 1. Equal versions are not older and
  // return 0.
  const uint32_t host[3] = {WmiAbiMajor(h), WmiAbiMinor(h), h.abi_version_1};
  const uint32_t other[3] = {major, minor, build};
  for (int i = 0; i < 3; ++i) {
    if (host[i] < other[i]) {
      TLV_LOG(kTrace, "%s: P2pCapable found older host\n", fn);
      return 1;
    }
    if (host[i] > other[i]) return 0;
  }
  return 0;
}
