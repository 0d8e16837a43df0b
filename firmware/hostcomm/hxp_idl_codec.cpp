// The message protocol's TLV codec, driven by a service object's tables. No
// heap and no state between calls: each call carries its context on the stack,
// and the first error found at any depth is returned by every level above it
// (nothing partial is reported as success). Every wire read is held to the
// remaining body or TLV budget, every structure access to the structure.
#include "hxp_idl.h"

#include <cstring>

namespace {

// Converts message structures to and from TLV bodies by walking compact byte descriptions. The
// encode and decode calls check their arguments, find the message description through the service
// object or its parent, then go through its TLV list. Parsing turns each description into an elem,
// and the value functions act on it, recursing through the member functions for nested structures.
// One ctx holds the structure bounds and output position for a whole call, while a budget limits
// what one TLV may consume. The smaller calls at the end query or link service objects, or pack
// the fixed header and result TLV.
struct elem {
  uint32_t flags;
  uint32_t offset;
  uint32_t max;
  uint32_t len_dist;
  uint32_t range_idx;
  uint16_t type_ref;
  const uint8_t* next;  // the byte after this description
};

uint32_t kind_of(uint32_t flags) { return flags & HXP_IDL_TYPE_MASK; }
bool is_wide(uint32_t flags) { return (flags & HXP_IDL_WIDE_STRING) != 0; }
// A wide string is a string whatever its kind bits say, so tests for a structure kind also have to
// rule out wide elements.
bool is_string(uint32_t flags) { return kind_of(flags) == HXP_IDL_STRING || is_wide(flags); }

// Reads one element description, whose length depends on its own flags. The fields must be taken
// in this order, because next is how callers find the following description. For example 0x42 0x08
// 0x02 is an array of 4-byte integers at offset 8 with a maximum of 2, and next points just past
// the third byte.
elem parse(const uint8_t* p) {
  elem e{};
  e.flags = *p++;
  // The second flag byte is merged before the next test, since the flag that announces a third
  // byte is looked up in the combined value.
  if (e.flags & HXP_IDL_MORE_FLAGS) e.flags |= static_cast<uint32_t>(*p++) << 8;
  if (e.flags & HXP_IDL_MORE_FLAGS2) e.flags |= static_cast<uint32_t>(*p++) << 16;
  if (e.flags & HXP_IDL_OFFSET16) {
    e.offset = p[0] | p[1] << 8;
    p += 2;
  } else if (e.flags & HXP_IDL_OFFSET24) {
    e.offset = p[0] | p[1] << 8 | p[2] << 16;
    p += 3;
  } else {
    e.offset = *p++;
  }
  if (e.flags & HXP_IDL_ARRAY) {
    // The maximum is stored in the same width as the count prefix; without a width flag it is a
    // single byte.
    if (e.flags & (HXP_IDL_COUNT16 | HXP_IDL_COUNT32)) {
      e.max = p[0] | p[1] << 8;
      p += 2;
    } else {
      e.max = *p++;
    }
    // The maximum is kept as 16 bits. The upper two bytes of a 4-byte one are stepped over so that
    // the fields after it are read from the right place.
    if (e.flags & HXP_IDL_COUNT32) p += 2;
    // The distance from the array back to its 4-byte element count. Strings carry no such byte
    // because their length comes from the terminator.
    if ((e.flags & HXP_IDL_VARIABLE) && !is_string(e.flags)) e.len_dist = *p++;
  }
  if (e.flags & HXP_IDL_RANGE_CHECKED) {
    e.range_idx = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    p += 4;
  }
  if (kind_of(e.flags) == HXP_IDL_STRUCT && !is_wide(e.flags)) {
    e.type_ref = static_cast<uint16_t>(p[0] | p[1] << 8);
    p += 2;
  }
  e.next = p;
  return e;
}

// Wire and memory sizes of one element of the kind.
uint32_t wire_size(uint32_t flags) {
  if (is_wide(flags)) return 2;
  // Indexed by kind. Enumerations take 1 or 2 bytes here but 4 in memory, and a structure gives 0
  // because its size comes from its type description.
  static const uint8_t kSizes[8] = {1, 2, 4, 8, 1, 2, 1, 0};
  return kSizes[kind_of(flags)];
}
uint32_t mem_size(uint32_t flags) {
  if (is_wide(flags)) return 2;
  static const uint8_t kSizes[8] = {1, 2, 4, 8, 4, 4, 1, 0};
  return kSizes[kind_of(flags)];
}

// State shared by every level of one call. c_len is the message's own size, not the caller's
// buffer length. When encoding, pos stays at or below out_len, so out_len - pos cannot wrap. When
// decoding, seen is indexed by TLV type and serves both the duplicate and the missing checks.
struct ctx {
  uint8_t* base;      // the message structure
  uint32_t c_len;     // its length
  uint8_t* out;       // encode: the output buffer
  uint32_t out_len;
  uint32_t pos;
  const uint8_t* in;  // decode: the body
  uint32_t in_len;
  bool seen[256];
};

// Memory [addr, addr + n) lies inside the structure.
bool inside(const ctx& c, const uint8_t* addr, uint64_t n) {
  // The lower bound is tested first so the difference is not negative, and the sum is made in 64
  // bits so that a large n cannot wrap to a small one.
  return addr >= c.base && static_cast<uint64_t>(addr - c.base) + n <= c.c_len;
}

// Resolves a type reference: bits 8 to 11 choose the table, with 0 meaning the current one, and
// bits 12 to 15 extend the low byte to a 12-bit index. 0x0100 is type 0 of referenced table 1,
// while 0x1001 is type 0x101 of the current table. An index past the table gives null.
const hxp_type_desc* type_of(const hxp_type_table* table, uint16_t ref, const hxp_type_table** owner) {
  uint32_t t = (ref >> 8) & 0xF;
  uint32_t idx = (ref & 0xFF) | ((ref >> 12) & 0xF) << 8;
  const hxp_type_table* tt = t == 0 ? table : (table->refs ? table->refs[t] : nullptr);
  if (!tt || idx >= tt->n_types) return nullptr;
  *owner = tt;
  return &tt->types[idx];
}

// Assembles a little-endian value byte by byte, so the address needs no alignment.
uint64_t load(const uint8_t* p, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
void store(uint8_t* p, uint64_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A table without checks, or a null entry, accepts the value. The function may write through its
// pointer, so both callers pass an 8-byte copy instead of the field.
int range_check(const hxp_type_table* table, const elem& e, uint8_t* value) {
  if (!table->range_checks || !table->range_checks[e.range_idx]) return 0;
  return table->range_checks[e.range_idx](value);
}

// --- Encoding -------------------------------------------------------------------------------

int32_t put(ctx& c, const void* src, uint32_t n) {
  // Comparing with the remaining room, rather than adding n to pos, avoids overflow.
  if (n > c.out_len - c.pos) return HXP_IDL_LENGTH_ERROR;
  std::memcpy(c.out + c.pos, src, n);
  c.pos += n;
  return 0;
}

int32_t encode_members(ctx& c, const hxp_type_table* table, const uint8_t* desc, uint8_t* base);

// The number of elements the structure holds for the element (checked against its maximum).
int32_t element_count(const ctx& c, const elem& e, uint8_t* base, uint32_t* out) {
  uint8_t* field = base + e.offset;
  uint32_t flags = e.flags;
  uint32_t count = 1;
  if (kind_of(flags) == HXP_IDL_STRING && !is_wide(flags)) {
    if (!inside(c, field, 1)) return HXP_IDL_LENGTH_ERROR;
    // The search for the terminator is limited to what is left of the structure.
    uint32_t room = c.c_len - static_cast<uint32_t>(field - c.base);
    count = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(field), room));
    if (count > e.max) return HXP_IDL_ARRAY_TOO_LONG;
  } else if (is_wide(flags)) {
    count = 0;
    // A unit is bounds-checked before it is read, and the count is compared as soon as it grows.
    // With a maximum of 2, two units and a zero give 2, while a third nonzero unit makes 3 and is
    // refused.
    while (true) {
      if (!inside(c, field + 2 * count, 2)) return HXP_IDL_LENGTH_ERROR;
      if (load(field + 2 * count, 2) == 0) break;
      if (++count > e.max) return HXP_IDL_ARRAY_TOO_LONG;
    }
  } else if (flags & HXP_IDL_ARRAY) {
    // A fixed array always sends its maximum; a variable one takes the count from the structure
    // instead.
    count = e.max;
    if (flags & HXP_IDL_VARIABLE) {
      if (!inside(c, field - e.len_dist, 4)) return HXP_IDL_LENGTH_ERROR;
      count = static_cast<uint32_t>(load(field - e.len_dist, 4));
      if (count > e.max) return HXP_IDL_ARRAY_TOO_LONG;
    }
  }
  *out = count;
  return 0;
}

// Writes one element without a TLV header. top marks the element directly under a TLV, where the
// TLV length already gives a string's size. So "ab" is written as 'a', 'b' at the top but as 2,
// 'a', 'b' inside a structure.
int32_t encode_value(ctx& c, const hxp_type_table* table, const elem& e, uint8_t* base, bool top) {
  uint8_t* field = base + e.offset;
  uint32_t flags = e.flags;
  uint32_t count = 1;
  int32_t rc = element_count(c, e, base, &count);
  if (rc) return rc;
  bool str = is_string(flags);
  // With either flag the receiver gets the count elsewhere, from the TLV length or from a field
  // already decoded, so no prefix is sent.
  bool counted = (flags & (HXP_IDL_COUNT_FROM_LENGTH | HXP_IDL_COUNT_IN_FIELD)) == 0;
  bool prefix = (str && !top && !(flags & HXP_IDL_COUNT_IN_FIELD)) ||
                (!str && (flags & HXP_IDL_ARRAY) && (flags & HXP_IDL_VARIABLE) && counted);
  if (prefix) {
    // Two zero bytes are enough for the upper half: the count has passed a maximum that fits in 16
    // bits.
    uint8_t p[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0};
    uint32_t n = (flags & HXP_IDL_COUNT32) ? 4 : (flags & HXP_IDL_COUNT16) ? 2 : 1;
    if ((rc = put(c, p, n)) != 0) return rc;
  }
  // Tested after the prefix, which is the whole value of such an element.
  if (flags & HXP_IDL_COUNT_ONLY) return 0;
  if (kind_of(flags) == HXP_IDL_STRUCT && !is_wide(flags)) {
    // References inside a type are relative to the table that defines it, so owner rather than
    // table is passed down to the members.
    const hxp_type_table* owner = nullptr;
    const hxp_type_desc* t = type_of(table, e.type_ref, &owner);
    if (!t) return HXP_IDL_BAD_PARAM;
    for (uint32_t i = 0; i < count; i++) {
      uint8_t* member = field + static_cast<uint64_t>(i) * t->c_size;
      if (!inside(c, member, t->c_size)) return HXP_IDL_LENGTH_ERROR;
      if ((rc = encode_members(c, owner, t->elements, member)) != 0) return rc;
    }
    return 0;
  }
  uint32_t ms = mem_size(flags), ws = wire_size(flags);
  // Both sides are checked for the whole array up front, which lets the loop copy without further
  // bounds tests.
  if (!inside(c, field, static_cast<uint64_t>(count) * ms)) return HXP_IDL_LENGTH_ERROR;
  if (static_cast<uint64_t>(count) * ws > c.out_len - c.pos) return HXP_IDL_LENGTH_ERROR;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* v = field + i * ms;
    if (flags & HXP_IDL_RANGE_CHECKED) {
      uint8_t copy[8] = {};
      std::memcpy(copy, v, ms);
      // Any nonzero answer refuses the value here, including the negative ones that decoding
      // accepts.
      if (range_check(table, e, copy) != 0) return HXP_IDL_RANGE_ERROR;
    }
    std::memcpy(c.out + c.pos, v, ws);  // little-endian: the low bytes
    c.pos += ws;
  }
  return 0;
}

// Offsets in desc count from base, the nested structure, while bounds are still checked against
// the whole message in c.
int32_t encode_members(ctx& c, const hxp_type_table* table, const uint8_t* desc, uint8_t* base) {
  while (*desc != HXP_IDL_END_OF_TYPE) {
    elem e = parse(desc);
    int32_t rc = encode_value(c, table, e, base, false);
    if (rc) return rc;
    desc = e.next;
  }
  return 0;
}

// --- Decoding -------------------------------------------------------------------------------

struct budget {
  const uint8_t* p;
  uint32_t left;
};

// Consumes n bytes or, on failure, none. A null dst skips them.
int32_t take(budget& b, void* dst, uint32_t n) {
  if (n > b.left) return HXP_IDL_LENGTH_ERROR;
  if (dst) std::memcpy(dst, b.p, n);
  b.p += n;
  b.left -= n;
  return 0;
}

int32_t decode_members(ctx& c, const hxp_type_table* table, const uint8_t* desc, uint8_t* base, budget& b,
                       uint8_t* valid);

// valid: the optional top-level TLV's valid flag (null inside mandatory TLVs).
int32_t decode_value(ctx& c, const hxp_type_table* table, const elem& e, uint8_t* base, budget& b, bool top,
                     uint8_t* valid) {
  uint8_t* field = base + e.offset;
  uint32_t flags = e.flags;
  bool str = is_string(flags);
  uint32_t ws = wire_size(flags), ms = mem_size(flags);
  uint32_t count = 1;
  int32_t rc;
  if (str && top) {
    // A top-level string fills its TLV. An odd length for a wide string leaves one byte over,
    // which the caller reports as a length error.
    count = b.left / ws;
  } else if ((flags & HXP_IDL_ARRAY) && ((flags & HXP_IDL_VARIABLE) || str)) {
    if (flags & HXP_IDL_COUNT_FROM_LENGTH) {
      count = ws ? b.left / ws : 0;
    } else if (flags & HXP_IDL_COUNT_IN_FIELD) {
      // The count must have been stored by an earlier TLV. The structure starts zeroed, so if that
      // TLV has not come yet the count is 0 and any data left in this one is an error.
      if (!inside(c, field - e.len_dist, 4)) return HXP_IDL_LENGTH_ERROR;
      count = static_cast<uint32_t>(load(field - e.len_dist, 4));
    } else {
      uint8_t p[4] = {};
      uint32_t n = (flags & HXP_IDL_COUNT32) ? 4 : (flags & HXP_IDL_COUNT16) ? 2 : 1;
      if ((rc = take(b, p, n)) != 0) return rc;
      count = p[0] | (n > 1 ? p[1] << 8 : 0);
    }
  } else if (flags & HXP_IDL_ARRAY) {
    count = e.max;
  }
  // Checked before the count is stored, so an excessive count does not reach the structure.
  if (count > e.max && (flags & HXP_IDL_ARRAY)) return HXP_IDL_ARRAY_TOO_LONG;
  if ((flags & HXP_IDL_ARRAY) && (flags & HXP_IDL_VARIABLE) && !str) {
    if (!inside(c, field - e.len_dist, 4)) return HXP_IDL_LENGTH_ERROR;
    // Stored for every variable array, so a count-only element has its result before the return
    // below.
    store(field - e.len_dist, count, 4);
  }
  if (flags & HXP_IDL_COUNT_ONLY) return 0;
  if (kind_of(flags) == HXP_IDL_STRUCT && !is_wide(flags)) {
    const hxp_type_table* owner = nullptr;
    const hxp_type_desc* t = type_of(table, e.type_ref, &owner);
    if (!t) return HXP_IDL_BAD_PARAM;
    for (uint32_t i = 0; i < count; i++) {
      uint8_t* member = field + static_cast<uint64_t>(i) * t->c_size;
      if (!inside(c, member, t->c_size)) return HXP_IDL_LENGTH_ERROR;
      // valid goes down too, so a range check on an inner member can mark the whole optional TLV
      // absent.
      if ((rc = decode_members(c, owner, t->elements, member, b, valid)) != 0) return rc;
    }
    return 0;
  }
  // After this test the take in the loop cannot fail, so its result is not looked at.
  if (static_cast<uint64_t>(count) * ws > b.left) return HXP_IDL_LENGTH_ERROR;
  uint64_t mem = static_cast<uint64_t>(count) * ms + (str ? ms : 0);  // strings keep their terminator
  if (!inside(c, field, mem)) return HXP_IDL_LENGTH_ERROR;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t* v = field + i * ms;
    uint64_t raw = load(b.p, ws);
    take(b, nullptr, ws);
    if (kind_of(flags) == HXP_IDL_ENUM8 || kind_of(flags) == HXP_IDL_ENUM16) {
      uint32_t bits = 8 * ws;
      // Extends the sign into the 4-byte field. A signed 1-byte 0xFE becomes 0xFFFFFFFE, whereas
      // an unsigned 2-byte 0xFFFE stays 0x0000FFFE.
      if (!(flags & HXP_IDL_ENUM_UNSIGNED) && (raw >> (bits - 1)) & 1) raw |= ~0ull << bits;
    }
    store(v, raw, ms);
    if (flags & HXP_IDL_RANGE_CHECKED) {
      uint8_t copy[8] = {};
      std::memcpy(copy, v, ms);
      // -1 stores the value as the function changed it. -2 clears the valid flag but leaves the
      // value in place. A positive result stops decoding and is returned to the caller unchanged.
      int r = range_check(table, e, copy);
      if (r == -1) std::memcpy(v, copy, ms);
      else if (r == -2 && valid) *valid = 0;
      else if (r > 0) return r;
    }
  }
  if (str) store(field + count * ms, 0, ms);
  return 0;
}

int32_t decode_members(ctx& c, const hxp_type_table* table, const uint8_t* desc, uint8_t* base, budget& b,
                       uint8_t* valid) {
  while (*desc != HXP_IDL_END_OF_TYPE) {
    elem e = parse(desc);
    int32_t rc = decode_value(c, table, e, base, b, false, valid);
    if (rc) return rc;
    desc = e.next;
  }
  return 0;
}

// --- Lookup ---------------------------------------------------------------------------------

bool version_ok(const hxp_service_object* s) { return s->library_version >= 1 && s->library_version <= 6; }

// For library versions below 5 the parent field is not read at all.
const hxp_service_object* parent_of(const hxp_service_object* s) {
  return s->library_version >= 5 && s->library_version <= 6 ? s->parent : nullptr;
}

// Binary search in the object's entries for the kind, then in its parent's. The entries must be
// sorted by ascending msg_id. owner receives the object that held the entry, because the entry's
// reference is relative to that object's type table.
const hxp_service_msg_entry* find_entry(const hxp_service_object* s, uint32_t kind, uint16_t id,
                                        const hxp_service_object** owner) {
  for (; s; s = parent_of(s)) {
    if (!version_ok(s)) return nullptr;
    const hxp_service_msg_entry* a = s->msgs[kind];
    // Signed, so an empty list gives hi = -1 and the loop does not start.
    int32_t lo = 0, hi = static_cast<int32_t>(s->n_msgs[kind]) - 1;
    while (a && lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      if (a[mid].msg_id == id) {
        *owner = s;
        return &a[mid];
      }
      if (a[mid].msg_id < id) lo = mid + 1;
      else hi = mid - 1;
    }
  }
  return nullptr;
}

const hxp_message_desc* find_message(const hxp_service_object* s, uint32_t kind, uint16_t id,
                                     const hxp_type_table** table) {
  const hxp_service_object* owner = nullptr;
  const hxp_service_msg_entry* e = find_entry(s, kind, id, &owner);
  if (!e || !owner->types) return nullptr;
  // The top 4 bits of the reference choose the table, 0 being the owner's own, and the low 12 bits
  // index its messages. 0x1000 is message 0 of referenced table 1.
  uint32_t t = e->ref >> 12;
  const hxp_type_table* tt = t == 0 ? owner->types : (owner->types->refs ? owner->types->refs[t] : nullptr);
  if (!tt || (e->ref & 0xFFF) >= tt->n_msgs) return nullptr;
  *table = tt;
  return &tt->msgs[e->ref & 0xFFF];
}

int32_t entry_checks(const hxp_service_object* svc, uint32_t kind, const void* c_struct, uint32_t c_len,
                     const void* buf, uint32_t buf_len) {
  // A null pointer is accepted with a zero length. The limit on kind protects the later index into
  // msgs.
  if (!svc || kind >= 3 || (!c_struct && c_len) || (!buf && buf_len)) return HXP_IDL_BAD_PARAM;
  return version_ok(svc) ? 0 : HXP_IDL_BAD_VERSION;
}

}  // namespace

int32_t hxp_idl_encode_message(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, const void* c_struct,
                               uint32_t c_len, void* buf, uint32_t buf_len, uint32_t* encoded_len) {
  int32_t rc = entry_checks(svc, kind, c_struct, c_len, buf, buf_len);
  if (rc) return rc;
  // Set before anything else can fail, so from here on an error leaves the length at 0.
  if (encoded_len) *encoded_len = 0;
  const hxp_type_table* table = nullptr;
  const hxp_message_desc* m = find_message(svc, kind, msg_id, &table);
  if (!m) return HXP_IDL_UNKNOWN_MSG;
  if (m->c_size > c_len) return HXP_IDL_TOO_SMALL;
  // With nothing to write or nowhere to write it, the call succeeds with a length of 0.
  if (m->c_size == 0 || buf_len == 0 || !buf || !m->tlvs) return 0;
  ctx c{};
  c.base = static_cast<uint8_t*>(const_cast<void*>(c_struct));
  c.c_len = m->c_size;
  c.out = static_cast<uint8_t*>(buf);
  c.out_len = buf_len;
  for (const uint8_t* p = m->tlvs;;) {
    uint8_t hdr = *p++;
    bool optional = (hdr & HXP_IDL_TLV_OPTIONAL) != 0;
    // An optional TLV has its type in a byte of its own, while a mandatory one keeps it in the low
    // 4 bits of the header.
    uint8_t type = optional ? *p++ : (hdr & 0x0F);
    elem e = parse(p);
    p = e.next;
    uint8_t* field = c.base + e.offset;
    bool present = true;
    if (optional) {
      // For an optional TLV those low bits give the distance from the field back to its valid
      // flag: a field at 18 with distance 2 has its flag at 16.
      uint32_t dist = hdr & 0x0F;
      if (!inside(c, field - dist, 1)) return HXP_IDL_LENGTH_ERROR;
      present = *(field - dist) != 0;
    }
    if (present) {
      if (c.out_len - c.pos < 3) return HXP_IDL_TOO_SMALL;
      uint32_t at = c.pos;
      // The header is skipped now and filled in below, once the length of the value is known.
      c.pos += 3;
      if ((rc = encode_value(c, table, e, c.base, true)) != 0) return rc;
      uint32_t len = c.pos - at - 3;
      if (len > 0xFFFF) return HXP_IDL_LENGTH_ERROR;
      c.out[at] = type;
      c.out[at + 1] = static_cast<uint8_t>(len);
      c.out[at + 2] = static_cast<uint8_t>(len >> 8);
    }
    if (hdr & HXP_IDL_TLV_LAST) break;
  }
  if (encoded_len) *encoded_len = c.pos;
  return 0;
}

int32_t hxp_idl_decode_message(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, const void* body,
                               uint32_t body_len, void* c_struct, uint32_t c_len) {
  int32_t rc = entry_checks(svc, kind, c_struct, c_len, body, body_len);
  if (rc) return rc;
  const hxp_type_table* table = nullptr;
  const hxp_message_desc* m = find_message(svc, kind, msg_id, &table);
  if (!m) return HXP_IDL_UNKNOWN_MSG;
  if (m->c_size > c_len) return HXP_IDL_TOO_SMALL;
  // Clears valid flags, counts and fields, so a TLV that does not arrive reads as absent or zero.
  if (c_struct) std::memset(c_struct, 0, m->c_size);
  ctx c{};
  c.base = static_cast<uint8_t*>(c_struct);
  c.c_len = m->c_size;
  budget b = {static_cast<const uint8_t*>(body), body_len};
  int result_byte = 0;
  while (b.left > 0) {
    uint8_t th[3];
    if (take(b, th, 3) != 0) return HXP_IDL_LENGTH_ERROR;
    uint8_t type = th[0];
    uint32_t len = th[1] | th[2] << 8;
    if (len > b.left) return HXP_IDL_LENGTH_ERROR;
    budget tlv = {b.p, len};
    // The body moves past the whole TLV at once; the value is decoded from its own budget.
    take(b, nullptr, len);
    const uint8_t* p = m->tlvs;
    bool found = false;
    while (p) {
      uint8_t hdr = *p++;
      bool optional = (hdr & HXP_IDL_TLV_OPTIONAL) != 0;
      uint8_t t = optional ? *p++ : (hdr & 0x0F);
      elem e = parse(p);
      p = e.next;
      if (t == type) {
        found = true;
        if (c.seen[type]) return HXP_IDL_DUPLICATE_TLV;
        c.seen[type] = true;
        // Read from the raw TLV before decoding consumes it. It decides below whether missing TLVs
        // matter.
        if (kind == HXP_IDL_RESPONSE && type == 0x02 && len > 0) result_byte = tlv.p[0];
        uint8_t* valid = nullptr;
        if (optional) {
          uint8_t* flag = c.base + e.offset - (hdr & 0x0F);
          if (!inside(c, flag, 1)) return HXP_IDL_LENGTH_ERROR;
          *flag = 1;
          valid = flag;
        }
        if ((rc = decode_value(c, table, e, c.base, tlv, true, valid)) != 0) return rc;
        // Bytes the element did not use make the TLV malformed.
        if (tlv.left != 0) return HXP_IDL_LENGTH_ERROR;
        break;
      }
      if (hdr & HXP_IDL_TLV_LAST) break;
    }
    // Types below 0x10 are mandatory and must be known. Higher unknown ones are skipped, even when
    // repeated.
    if (!found && type < 0x10) return HXP_IDL_UNKNOWN_MANDATORY;
  }
  if (!(kind == HXP_IDL_RESPONSE && result_byte != 0)) {
    // The walk stops at the first optional entry, so a message's table has to list its mandatory
    // TLVs first.
    for (const uint8_t* p = m->tlvs; p;) {
      uint8_t hdr = *p++;
      if (hdr & HXP_IDL_TLV_OPTIONAL) break;
      if (!c.seen[hdr & 0x0F]) return HXP_IDL_MISSING_TLV;
      p = (hdr & HXP_IDL_TLV_LAST) ? nullptr : parse(p).next;
    }
  }
  return 0;
}

int32_t hxp_idl_encode_result_tlv(uint16_t result, uint16_t error, void* buf, uint32_t buf_len) {
  // The buffer must hold all 7 bytes; nothing is written otherwise.
  if (!buf || buf_len < 7) return HXP_IDL_BAD_PARAM;
  const uint8_t t[7] = {0x02,
                        0x04,
                        0x00,
                        static_cast<uint8_t>(result),
                        static_cast<uint8_t>(result >> 8),
                        static_cast<uint8_t>(error),
                        static_cast<uint8_t>(error >> 8)};
  std::memcpy(buf, t, sizeof t);
  return 0;
}

uint32_t hxp_idl_result_tlv_len(void) { return 7; }

namespace {
int32_t accessor(const hxp_service_object* svc, const void* out) {
  if (!svc || !out) return HXP_IDL_BAD_PARAM;
  return version_ok(svc) ? 0 : HXP_IDL_BAD_VERSION;
}
}  // namespace

int32_t hxp_idl_service_id(const hxp_service_object* svc, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc == 0) *out = svc->service_id;
  return rc;
}
int32_t hxp_idl_version_of(const hxp_service_object* svc, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc == 0) *out = svc->idl_version;
  return rc;
}
int32_t hxp_idl_max_service_len(const hxp_service_object* svc, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc == 0) *out = svc->max_msg_len;
  return rc;
}
int32_t hxp_idl_minor_version_of(const hxp_service_object* svc, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc) return rc;
  // Below version 5 the field is not read and out is left as it was.
  if (svc->library_version < 5) return HXP_IDL_NOT_SUPPORTED;
  *out = svc->idl_minor_version;
  return 0;
}
const hxp_service_object* hxp_idl_parent_of(const hxp_service_object* svc) { return svc ? parent_of(svc) : nullptr; }

int32_t hxp_idl_message_max_len(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc) return rc;
  if (kind >= 3) return HXP_IDL_BAD_PARAM;
  const hxp_service_object* owner = nullptr;
  const hxp_service_msg_entry* e = find_entry(svc, kind, msg_id, &owner);
  // Needs just the entry, so it works even when the entry's message cannot be found in a table.
  if (!e) return HXP_IDL_UNKNOWN_MSG;
  *out = e->max_len;
  return 0;
}

int32_t hxp_idl_get_max_message_len(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out) {
  return hxp_idl_message_max_len(svc, kind, msg_id, out);
}

int32_t hxp_idl_message_c_size(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc) return rc;
  if (kind >= 3) return HXP_IDL_BAD_PARAM;
  const hxp_type_table* table = nullptr;
  const hxp_message_desc* m = find_message(svc, kind, msg_id, &table);
  if (!m) return HXP_IDL_UNKNOWN_MSG;
  *out = m->c_size;
  return 0;
}

int32_t hxp_idl_max_c_size(const hxp_service_object* svc, uint32_t* out) {
  int32_t rc = accessor(svc, out);
  if (rc) return rc;
  *out = 0;
  // Covers the object's own table and its parent's, not the tables those refer to. An object
  // without types is passed over.
  for (const hxp_service_object* s = svc; s; s = parent_of(s)) {
    if (!s->types) continue;
    for (uint32_t i = 0; i < s->types->n_msgs; i++)
      if (s->types->msgs[i].c_size > *out) *out = s->types->msgs[i].c_size;
  }
  return 0;
}

int32_t hxp_idl_set_parent(hxp_service_object* child, const hxp_service_object* parent) {
  // A parent that has a parent itself is refused, which keeps the chain to one level.
  if (!child || !parent || parent->parent) return HXP_IDL_BAD_PARAM;
  // Tested before the upper limit, so versions 4 and 7 together give not supported rather than bad
  // version.
  if (child->library_version < 5 || parent->library_version < 5) return HXP_IDL_NOT_SUPPORTED;
  if (child->library_version > 6 || parent->library_version > 6) return HXP_IDL_BAD_VERSION;
  child->parent = parent;
  return 0;
}

void hxp_header_encode(const hxp_header* h, uint8_t out[HXP_HEADER_LEN]) {
  out[0] = h->ctl_flag;
  out[1] = static_cast<uint8_t>(h->txn_id);
  out[2] = static_cast<uint8_t>(h->txn_id >> 8);
  out[3] = static_cast<uint8_t>(h->msg_id);
  out[4] = static_cast<uint8_t>(h->msg_id >> 8);
  out[5] = static_cast<uint8_t>(h->msg_len);
  out[6] = static_cast<uint8_t>(h->msg_len >> 8);
}

void hxp_header_decode(const uint8_t in[HXP_HEADER_LEN], hxp_header* h) {
  h->ctl_flag = in[0];
  h->txn_id = static_cast<uint16_t>(in[1] | in[2] << 8);
  h->msg_id = static_cast<uint16_t>(in[3] | in[4] << 8);
  h->msg_len = static_cast<uint16_t>(in[5] | in[6] << 8);
}
