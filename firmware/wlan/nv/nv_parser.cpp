// The NV image decoder. Records are read one at a time from the download's kept
// fragments; templates and enumerations of the image are stored and matched by name
// against the built-in ones (laid out at open by one builder routine per table and per
// enumeration), and data records are copied value by value to the places the match
// gave. Every read is bounded by the record, every write by its destination member;
// sizes that run past a record, or nesting deeper than NV_MAX_NESTING, make the image
// malformed.
#include "nv_parser.h"

#include <cstring>

#include "err.h"
#include "nv_defaults.h"

// The HAL below the decoder's callers: its record reader, memory and logger. They are
// linked in every image that downloads NV images.
uint32_t halNv_ReadRecord(uint32_t unused0, uint32_t unused1, uint8_t* dest, uint32_t* consumed)
    __attribute__((weak));
// A weak function that is not linked has a null address, so each call below is made only after
// testing the function's name. Without a record reader, the decoder reads nothing and still
// answers NV_PARSE_OK.
uint32_t palAllocateMemory(void** out, uint32_t size) __attribute__((weak));
uint32_t palFreeMemory(void* buffer) __attribute__((weak));
void WLAN_Log(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* format, ...)
    __attribute__((weak));

namespace {

constexpr const char* kLogSource = "nvParser";
constexpr uint32_t kLogModuleHal = 4;
constexpr uint32_t kPointerBytes = 4;  // the areas' table pointers, as the chip lays them out
// An image area is budgeted as if its pointers stood in it: (4096 - 16 * 4) / 12 = 336 template
// entries, and below (4096 - 9 * 4) / 8 = 507 enumeration entries, rounded down.
constexpr uint32_t kImageTemplateEntries = (NV_IMAGE_AREA_BYTES - NV_TABLE_IDS * kPointerBytes) / 12;
constexpr uint32_t kImageEnumEntries = (NV_IMAGE_AREA_BYTES - NV_ENUM_IDS * kPointerBytes) / 8;

// One pool of entries shared by the tables: `table[id]` points into `entries`, and `used` is the
// index of the first free entry. Space is only taken from the end and is given back with the whole
// pool.
struct Templates {
  tNvTemplateEntry* table[NV_TABLE_IDS];
  tNvTemplateEntry* entries;
  uint32_t used, capacity;
};
struct Enums {
  tNvEnumEntry* list[NV_ENUM_IDS];
  tNvEnumEntry* entries;
  uint32_t used, capacity;
};

// The decoder's whole state, so only one decode can run at a time. `malformed` is set deep in the
// recursion and stays set until the next nvParser_Decode; the loops test it instead of passing
// errors up through return values.
struct Parser {
  Templates builtinT, imageT;
  Enums builtinE, imageE;
  uint8_t* dest;
  bool malformed;
};
Parser g;
uint8_t gRecord[NV_RECORD_BUFFER_BYTES];

// ---- Built-in template and enumerations ------------------------------------------------

constexpr uint8_t basic(uint8_t code) { return static_cast<uint8_t>(0x80 | code); }
constexpr uint8_t kEnum = 0x00;    // a dimension given by an enumeration
constexpr uint8_t kFixed = 0x80;   // a dimension of fixed size

// A `kind` of 0xff is the default argument of TemplateWriter::add and means that the dimension is
// absent.
struct Dim {
  uint8_t kind;
  uint16_t n;  // the enumeration id or the fixed size
};

// Appends entries at `e` without checking the room left: the tables below with their terminators
// come to exactly NV_BUILTIN_TEMPLATE_ENTRIES (112), so a new field needs that constant raised
// too.
struct TemplateWriter {
  tNvTemplateEntry* e;
  uint32_t n = 0;
  void add(const char* name, uint8_t type, uint32_t offset, Dim d1 = {0xff, 0}, Dim d2 = {0xff, 0}) {
    tNvTemplateEntry& t = e[n++];
    std::memset(&t, 0, sizeof t);
    t.name[0] = name[0];
    t.name[1] = name[1];
    t.type = type;
    t.offset = offset;
    const Dim dims[2] = {d1, d2};
    uint8_t* bytes[2] = {&t.dim1, &t.dim2};
    for (int k = 0; k < 2 && dims[k].kind != 0xff; ++k) {
      // Replaces the count in bits 0..1 but keeps the size bits an earlier dimension may have set.
      t.dims = static_cast<uint8_t>((t.dims & ~3u) | (k + 1));
      // A fixed size has 9 bits, at most 511: the low 7 go into the dimension byte, the high 2
      // into `dims` at bit 2, 4 or 6. F(256) as second dimension gives byte 0x80 and adds 2 << 4
      // to the count of 2, so `dims` is 0x22; dim_size turns this back into 256.
      if (dims[k].kind == kFixed) {
        *bytes[k] = static_cast<uint8_t>(0x80 | (dims[k].n & 0x7f));
        t.dims = static_cast<uint8_t>(t.dims | ((dims[k].n >> 7) & 3) << (2 + 2 * k));
      } else {
        *bytes[k] = static_cast<uint8_t>(dims[k].n);
      }
    }
  }
  // A run of names whose second character goes through a..z then 0..9.
  void run(char first, char from, char to, uint8_t type, uint32_t offset, uint32_t step) {
    // The order of this string decides the order of the names, so letters come before digits and
    // `from` must not stand behind `to`.
    static const char kSeq[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char* a = std::strchr(kSeq, from);
    const char* b = std::strchr(kSeq, to);
    for (const char* c = a; c <= b; ++c, offset += step) {
      const char name[3] = {first, *c, 0};
      add(name, type, offset);
    }
  }
  // The empty name ends the table for table_length. It is counted in the result, so that the next
  // table starts right behind it.
  uint32_t end() {
    std::memset(&e[n], 0, sizeof e[n]);
    return n + 1;
  }
};

Dim E(uint16_t id) { return {kEnum, id}; }
Dim F(uint16_t n) { return {kFixed, n}; }

// The root table. It lists the tables that are nested anywhere in the template, each with its
// offset within its parent; template_record relies on this when it gives image fields their first
// offset. No entry has type 0, so 0 can stand for "no table" there.
uint32_t build_t0(TemplateWriter& w) {
  w.add("jz", 1, 0);
  w.add("jm", 10, 0, E(3));
  w.add("dx", 2, 0, E(4));
  w.add("jn", 12, 2460, E(2));
  w.add("jo", 7, 7572);
  w.add("jp", 9, 7576, E(4));
  w.add("jr", 11, 28732, E(3));
  w.add("js", 8, 28992);
  w.add("jt", 3, 29024, F(2));
  w.add("er", 4, 4);
  w.add("ju", 13, 29680);
  w.add("jx", 6, 30388);
  w.add("jy", 5, 30392);
  w.add("j0", 14, 72);
  return w.end();
}
uint32_t build_t1(TemplateWriter& w) {
  w.add("ap", basic(4), 0);
  w.add("aq", basic(0), 2);
  w.add("ar", basic(0), 3);
  w.add("as", basic(0), 4);
  w.add("at", basic(0), 5);
  w.add("au", basic(0), 6, F(6));
  w.add("av", basic(0), 12, F(6));
  w.add("aw", basic(0), 18, F(6));
  w.add("ax", basic(0), 24, F(6));
  w.add("ay", basic(0), 30, F(40));
  w.add("az", basic(0), 70);
  w.add("a0", basic(0), 71);
  return w.end();
}
uint32_t build_t2(TemplateWriter& w) {
  w.add("dv", basic(0), 0);
  w.add("dw", basic(2), 1);
  return w.end();
}
// Offsets are written by hand and rest on the enumeration sizes: enumeration 4 has 82 values, so
// `d1` takes 82 * 2 = 164 bytes and `d2` starts at 164. Adding a value to an enumeration moves the
// offsets behind each field that uses it.
uint32_t build_t3(TemplateWriter& w) {
  w.add("d1", basic(5), 0, E(4));
  w.add("d2", basic(5), 164, E(4));
  return w.end();
}
uint32_t build_t4(TemplateWriter& w) {
  w.add("ea", basic(4), 0);
  w.add("eb", basic(4), 2);
  w.add("ec", basic(4), 4);
  w.add("ed", basic(0), 6);
  w.add("ee", basic(0), 7);
  w.add("ef", basic(4), 8);
  w.add("eg", basic(4), 10);
  w.run('e', 'h', 'p', basic(1), 12, 4);
  return w.end();
}
uint32_t build_t5(TemplateWriter& w) {
  w.add("es", basic(1), 0);
  return w.end();
}
uint32_t build_t6(TemplateWriter& w) {
  w.add("et", basic(5), 0);
  w.add("eu", basic(5), 2);
  return w.end();
}
uint32_t build_t7(TemplateWriter& w) {
  w.add("if", basic(0), 0);
  w.add("ig", basic(0), 1, F(3));
  return w.end();
}
uint32_t build_t8(TemplateWriter& w) {
  // Covers `ih` to `iz` and then `i0`, 20 one-byte fields at offsets 0 to 19, which is why `i1`
  // starts at 20.
  w.run('i', 'h', '0', basic(0), 0, 1);
  w.add("i1", basic(1), 20);
  w.add("i2", basic(1), 24);
  w.add("i3", basic(1), 28);
  return w.end();
}
uint32_t build_t9(TemplateWriter& w) {
  w.add("kc", basic(0), 0, E(1), F(256));
  return w.end();
}
uint32_t build_t10(TemplateWriter& w) {
  w.add("kb", basic(1), 0, E(7));
  return w.end();
}
uint32_t build_t11(TemplateWriter& w) {
  w.add("kd", basic(1), 0, F(13));
  return w.end();
}
// Table 2 takes 2 bytes, so `dx` fills 82 * 2 = 164; `dy` adds 5 * 4 and `dz` 14 * 4, which puts
// `d0` at 240. The whole table is 568 bytes, and nine of them from 2460 end at 7572, where `jo`
// begins in table 14.
uint32_t build_t12(TemplateWriter& w) {
  w.add("dx", 2, 0, E(4));
  w.add("dy", basic(1), 164, E(3));
  w.add("dz", basic(1), 184, E(5));
  w.add("d0", basic(1), 240, E(4));
  return w.end();
}
uint32_t build_t13(TemplateWriter& w) {
  w.add("eq", basic(1), 0);
  w.add("er", 4, 4);
  return w.end();
}
uint32_t build_t14(TemplateWriter& w) {
  w.add("jm", 10, 0, E(3));
  w.add("jn", 12, 2460, E(2));
  w.add("jo", 7, 7572);
  w.add("jp", 9, 7576, E(4));
  w.add("jq", basic(5), 28568, E(4));
  w.add("jr", 11, 28732, E(3));
  w.add("js", 8, 28992);
  w.add("jt", 3, 29024, F(2));
  w.add("ju", 13, 29680);
  w.add("jv", basic(5), 29732, E(4));
  w.add("jw", basic(5), 29896, E(6), E(4));
  w.add("jx", 6, 30388);
  w.add("jy", 5, 30392);
  return w.end();
}
uint32_t build_t15(TemplateWriter& w) { return w.end(); }

using TemplateBuilder = uint32_t (*)(TemplateWriter&);
constexpr TemplateBuilder kTemplateBuilders[NV_TABLE_IDS] = {
    build_t0, build_t1, build_t2,  build_t3,  build_t4,  build_t5,  build_t6,  build_t7,
    build_t8, build_t9, build_t10, build_t11, build_t12, build_t13, build_t14, build_t15};

// Like TemplateWriter, this does not check for room: the enumerations below use 253 of the 255
// entries. Without an explicit value, an entry's value is its position.
struct EnumWriter {
  tNvEnumEntry* e;
  uint32_t n = 0;
  void add(char a, char b) { add(a, b, static_cast<uint8_t>(n)); }
  void add(char a, char b, uint8_t value) {
    tNvEnumEntry& t = e[n++];
    std::memset(&t, 0, sizeof t);
    t.name[0] = a;
    t.name[1] = b;
    t.value = value;
    t.mapped = 255;
  }
  void run(char first, char from, char to) {
    static const char kSeq[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const char* c = std::strchr(kSeq, from); c <= std::strchr(kSeq, to); ++c) add(first, *c);
  }
  uint32_t end() {
    std::memset(&e[n], 0, sizeof e[n]);
    return n + 1;
  }
};

// Enumeration 0 is the index of the others: the value of each name is the id of an enumeration.
// Values therefore start at 1, not at the position.
uint32_t build_e0(EnumWriter& w) {
  for (char c = '1'; c <= '7'; ++c) w.add('j', c, static_cast<uint8_t>(c - '0'));
  return w.end();
}
uint32_t build_e1(EnumWriter& w) {
  w.add('a', '1');
  return w.end();
}
uint32_t build_e2(EnumWriter& w) {
  w.run('a', '3', '9');
  w.run('b', 'a', 'b');
  return w.end();
}
uint32_t build_e3(EnumWriter& w) {
  w.run('b', 'd', 'h');
  return w.end();
}
// Values are positions, so the two `k` names must stay where they are: 27 `b` names and 13 `c`
// names put `kt` at 40, and `ku` follows at 77. The last value is 81, giving a dimension of 82.
uint32_t build_e4(EnumWriter& w) {
  w.run('b', 'j', '9');
  w.run('c', 'a', 'm');
  w.add('k', 't');
  w.run('c', 'n', '9');
  w.run('d', 'a', 'm');
  w.add('k', 'u');
  w.run('d', 'n', 'q');
  return w.end();
}
uint32_t build_e5(EnumWriter& w) {
  w.run('k', 'e', 'r');
  return w.end();
}
uint32_t build_e6(EnumWriter& w) {
  w.run('d', '6', '8');
  return w.end();
}
// The order matters here as well: `gi` is left out, `j8` takes value 72 and `j9` value 82. The 123
// values run from 0 to 122.
uint32_t build_e7(EnumWriter& w) {
  w.add('e', 'z');
  w.run('e', '0', '9');
  w.run('f', 'a', '9');
  w.run('g', 'a', 'h');
  w.run('g', 'j', 'z');
  w.add('j', '8');
  w.run('g', '0', '8');
  w.add('j', '9');
  w.add('g', '9');
  w.run('h', 'a', '9');
  w.run('i', 'a', 'c');
  return w.end();
}
uint32_t build_e8(EnumWriter& w) { return w.end(); }

using EnumBuilder = uint32_t (*)(EnumWriter&);
constexpr EnumBuilder kEnumBuilders[NV_ENUM_IDS] = {build_e0, build_e1, build_e2, build_e3, build_e4,
                                                    build_e5, build_e6, build_e7, build_e8};

// ---- Lookups ---------------------------------------------------------------------------

bool same_name(const char* a, const char* b) { return a[0] == b[0] && a[1] == b[1]; }

// Stops at the first empty name or after 45 entries, so a longer image table is used only up to
// its 45th field. A table that was never stored is null and has length 0.
uint32_t table_length(const tNvTemplateEntry* t) {
  uint32_t n = 0;
  while (t && n < NV_TABLE_MAX_ENTRIES && t[n].name[0]) ++n;
  return n;
}
uint32_t enum_length(const tNvEnumEntry* e) {
  uint32_t n = 0;
  while (e && n < NV_ENUM_MAX_ENTRIES && e[n].name[0]) ++n;
  return n;
}

// When a name occurs twice, the first entry wins.
const tNvTemplateEntry* find_field(const tNvTemplateEntry* t, const char* name) {
  for (uint32_t i = 0, n = table_length(t); i < n; ++i)
    if (same_name(t[i].name, name)) return &t[i];
  return nullptr;
}
const tNvEnumEntry* find_entry(const tNvEnumEntry* e, const char* name) {
  for (uint32_t i = 0, n = enum_length(e); i < n; ++i)
    if (same_name(e[i].name, name)) return &e[i];
  return nullptr;
}

// The root entry that names table `id` (type bits 0..6), or null.
const tNvTemplateEntry* root_entry_of(const Templates& t, uint32_t id) {
  const tNvTemplateEntry* root = t.table[0];
  for (uint32_t i = 0, n = table_length(root); i < n; ++i)
    if ((root[i].type & 0x7f) == id) return &root[i];
  return nullptr;
}

bool is_basic(const tNvTemplateEntry& f) { return (f.type & 0x80) != 0; }
// Codes above 5 are read as code 5, 2 bytes, so that any type byte of an image gives a size and
// the index stays inside `kSize`.
uint32_t type_size(uint8_t type) {
  static const uint8_t kSize[6] = {1, 4, 1, 4, 2, 2};
  uint32_t code = type & 0x7f;
  return kSize[code > 5 ? 5 : code];
}
uint32_t dim_count(const tNvTemplateEntry& f) { return f.dims & 3; }
uint8_t dim_byte(const tNvTemplateEntry& f, uint32_t k) { return k == 0 ? f.dim1 : k == 1 ? f.dim2 : f.dim3; }
bool dim_is_enum(const tNvTemplateEntry& f, uint32_t k) { return !(dim_byte(f, k) & 0x80); }

// An enumerated dimension is as large as the last entry's value plus one, not the number of
// entries: enumeration 0 has seven entries with values 1 to 7 and gives 8. An empty or unknown
// enumeration counts as 1; a fixed size may be 0.
uint32_t dim_size(const tNvTemplateEntry& f, uint32_t k, const Enums& enums) {
  uint8_t b = dim_byte(f, k);
  if (b & 0x80) return (b & 0x7fu) | ((f.dims >> (2 + 2 * k)) & 3u) << 7;
  uint32_t id = b & 0x7f;
  const tNvEnumEntry* e = id < NV_ENUM_IDS ? enums.list[id] : nullptr;
  uint32_t n = enum_length(e);
  return n ? e[n - 1].value + 1u : 1u;
}

uint64_t element_count(const tNvTemplateEntry& f, const Enums& enums) {
  uint64_t count = 1;
  for (uint32_t k = 0; k < dim_count(f); ++k) count *= dim_size(f, k, enums);
  return count;
}

// A field's size in bytes, from `t`'s templates and `e`'s enumerations; a size past
// any record (a self-nested or too deep table) marks the image malformed.
uint64_t field_size(const tNvTemplateEntry& f, const Templates& t, const Enums& e, uint32_t depth) {
  uint64_t count = element_count(f, e);
  if (is_basic(f)) return count * type_size(f.type);
  uint32_t id = f.type & 0x7f;
  if (depth >= NV_MAX_NESTING || id >= NV_TABLE_IDS) {
    g.malformed = true;
    return NV_RECORD_BUFFER_BYTES + 1ull;
  }
  uint64_t element = 0;
  const tNvTemplateEntry* nested = t.table[id];
  // Stopping once the sum passes the record buffer keeps the 64-bit product below from
  // overflowing. The clamped result, 32489, is more than any record can have left, so
  // DataCursor::skip refuses it.
  for (uint32_t i = 0, n = table_length(nested); i < n && element <= NV_RECORD_BUFFER_BYTES; ++i)
    element += field_size(nested[i], t, e, depth + 1);
  uint64_t size = count * element;
  return size > NV_RECORD_BUFFER_BYTES ? NV_RECORD_BUFFER_BYTES + 1ull : size;
}

// ---- Areas ------------------------------------------------------------------------------

void* area(uint32_t bytes) {
  void* mem = nullptr;
  if (!palAllocateMemory || palAllocateMemory(&mem, bytes) != 0 || !mem)
    err_fatal_core(__LINE__, kLogSource, "nvParser_Open: no memory for %d bytes", bytes, 0, 0);
  std::memset(mem, 0, bytes);
  return mem;
}

// Returns null when the id is out of range or the pool is too full, and the caller then ignores
// the record. A second record for the same id takes new space and replaces the pointer; the old
// entries stay used.
tNvTemplateEntry* reserve_table(Templates& t, uint32_t id, uint32_t entries) {
  if (id >= NV_TABLE_IDS || t.used + entries > t.capacity) return nullptr;
  tNvTemplateEntry* e = t.entries + t.used;
  std::memset(e, 0, entries * sizeof *e);
  t.used += entries;
  t.table[id] = e;
  return e;
}
tNvEnumEntry* reserve_enum(Enums& en, uint32_t id, uint32_t entries) {
  if (id >= NV_ENUM_IDS || en.used + entries > en.capacity) return nullptr;
  tNvEnumEntry* e = en.entries + en.used;
  std::memset(e, 0, entries * sizeof *e);
  // 255 marks an entry without a built-in counterpart; map_enum overwrites it for the names it
  // finds, and data of the others is left out.
  for (uint32_t i = 0; i < entries; ++i) e[i].mapped = 255;
  en.used += entries;
  en.list[id] = e;
  return e;
}

// ---- Matching ---------------------------------------------------------------------------

bool match_table(uint32_t image_id, uint32_t builtin_id, uint32_t depth);

// For a nested field this also matches the two nested tables, which writes offsets into the
// image's one. Dimension counts must agree, but not their sizes, because copy_values handles
// different sizes.
bool compatible(const tNvTemplateEntry& img, const tNvTemplateEntry& bi, uint32_t depth) {
  if (dim_count(img) != dim_count(bi)) return false;
  if (is_basic(bi)) return img.type == bi.type;
  if (is_basic(img)) return false;
  return match_table(img.type & 0x7f, bi.type & 0x7f, depth + 1);
}

// Gives the image field the offset of the built-in field of its name, when compatible.
void take_offset_by_name(tNvTemplateEntry& img, const tNvTemplateEntry* bi_table, uint32_t depth) {
  const tNvTemplateEntry* bi = find_field(bi_table, img.name);
  // Otherwise the offset that template_record gave the field stays as it is.
  if (bi && compatible(img, *bi, depth)) img.offset = bi->offset;
}

bool match_table(uint32_t image_id, uint32_t builtin_id, uint32_t depth) {
  if (depth >= NV_MAX_NESTING || image_id >= NV_TABLE_IDS || builtin_id >= NV_TABLE_IDS) return false;
  tNvTemplateEntry* img = g.imageT.table[image_id];
  const tNvTemplateEntry* bi = g.builtinT.table[builtin_id];
  if (!img || !bi) return false;
  uint32_t ni = table_length(img), nb = table_length(bi), p = 0;
  // Fields are compared position by position first, which is enough for an image in the built-in
  // order; a field that differs in name is looked up by name.
  for (; p < ni && p < nb; ++p) {
    if (same_name(img[p].name, bi[p].name)) {
      if (compatible(img[p], bi[p], depth)) img[p].offset = bi[p].offset;
    } else {
      take_offset_by_name(img[p], bi, depth);
    }
  }
  if (p < ni) take_offset_by_name(img[p], bi, depth);
  // Only the length decides the result, and offsets set above remain even when it is false. A
  // parent field whose nested table has another length then keeps the offset from the built-in
  // root.
  return ni == nb;
}

void map_enum(uint32_t image_id, uint32_t builtin_id) {
  tNvEnumEntry* img = g.imageE.list[image_id];
  const tNvEnumEntry* bi = g.builtinE.list[builtin_id];
  uint32_t ni = enum_length(img), nb = enum_length(bi), p = 0;
  auto by_name = [&](tNvEnumEntry& e) {
    const tNvEnumEntry* found = find_entry(bi, e.name);
    if (found) e.mapped = found->value;
  };
  for (; p < ni && p < nb; ++p) {
    if (same_name(img[p].name, bi[p].name)) img[p].mapped = bi[p].value;
    else by_name(img[p]);
  }
  if (p < ni) by_name(img[p]);
}

// ---- Records ----------------------------------------------------------------------------

void template_record(const uint8_t* r, uint32_t len) {
  uint32_t id = r[1] & 0x7f, count = 0;
  // Counts the fields first, as the pool needs the size up front. A field takes 4 bytes plus one
  // per dimension, from byte 2 on; testing `len >= 4` first keeps `len - 4` from wrapping. The
  // 6-byte record c0 00 'j' 'z' 01 00 holds one field.
  for (uint32_t p = 2; len >= 4 && p <= len - 4; p += 4 + (r[p + 3] & 3)) ++count;
  // The extra entry stays zero and ends the table.
  tNvTemplateEntry* t = reserve_table(g.imageT, id, count + 1);
  if (!t) return;
  const char* name = nullptr;
  // Table ids belong to the image, so the name that the image's root gives this id is what links
  // it to a built-in table. The root must therefore come first: a table read before it is stored
  // but not matched here.
  if (id != 0) {
    const tNvTemplateEntry* root = g.imageT.table[0];
    uint32_t n = table_length(root);
    const tNvTemplateEntry* named = root_entry_of(g.imageT, id);
    if (!named && n == NV_TABLE_MAX_ENTRIES) return;
    name = named ? named->name : nullptr;
  }
  uint32_t p = 2;
  for (uint32_t i = 0; i < count; ++i) {
    tNvTemplateEntry& e = t[i];
    e.name[0] = static_cast<char>(r[p]);
    e.name[1] = static_cast<char>(r[p + 1]);
    e.type = r[p + 2];
    e.dims = r[p + 3];
    uint8_t* dims[3] = {&e.dim1, &e.dim2, &e.dim3};
    // The last field's dimension bytes may lie behind the end of the record; they are then taken
    // as 0 rather than read from an earlier record's bytes in the buffer.
    for (uint32_t k = 0; k < (e.dims & 3u); ++k) *dims[k] = p + 4 + k < len ? r[p + 4 + k] : 0;
    // The built-in root knows each nested field's offset within its parent, so such a field gets a
    // place even if its own table is described later or has another length. Other fields start
    // with NV_NO_OFFSET and depend on match_table.
    const tNvTemplateEntry* bi = find_field(g.builtinT.table[0], e.name);
    e.offset = bi ? bi->offset : NV_NO_OFFSET;
    p += 4 + (e.dims & 3u);
  }
  if (id == 0 || !name) return;
  const tNvTemplateEntry* bi_root = find_field(g.builtinT.table[0], name);
  uint32_t bi_id = bi_root ? bi_root->type & 0x7fu : 0;
  if (bi_root && bi_id != 0) match_table(id, bi_id, 0);
}

void enum_record(const uint8_t* r, uint32_t len) {
  uint32_t id = r[1] & 0x7f, count = 0;
  // Each entry is two name characters and a value: a record of 8 bytes holds two, at 2 and 5. A
  // record of 2 bytes stores an empty enumeration.
  for (uint32_t p = 2; len >= 3 && p <= len - 3; p += 3) ++count;
  tNvEnumEntry* e = reserve_enum(g.imageE, id, count + 1);
  if (!e) return;
  const char* name = nullptr;
  if (id != 0) {
    // The image's enumeration 0 maps ids to names, so it must precede the others for them to be
    // mapped onto the built-in values.
    const tNvEnumEntry* index = g.imageE.list[0];
    uint32_t n = enum_length(index);
    for (uint32_t i = 0; i < n && !name; ++i)
      if (index[i].value == id) name = index[i].name;
    if (!name && n == NV_ENUM_MAX_ENTRIES) return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    e[i].name[0] = static_cast<char>(r[2 + 3 * i]);
    e[i].name[1] = static_cast<char>(r[3 + 3 * i]);
    e[i].value = r[4 + 3 * i];
  }
  if (id == 0 || !name) return;
  const tNvEnumEntry* bi = find_entry(g.builtinE.list[0], name);
  if (bi && bi->value < NV_ENUM_IDS) map_enum(id, bi->value);
}

// `p` never passes `len`, which keeps `len - p` from wrapping. It starts at 2, so records shorter
// than that must not get here; nvParser_Decode drops them.
struct DataCursor {
  const uint8_t* r;
  uint32_t len;
  uint32_t p;
  uint32_t table_offset;  // the table's place in the cache
  bool skip(uint64_t n) {
    // Sets the flag, returns false and leaves `p` where it was. Callers ignore the result and look
    // at `g.malformed`.
    if (n > len - p) return g.malformed = true, false;
    p += static_cast<uint32_t>(n);
    return true;
  }
};

// The indices of one dimension of an image field: the source index in the image's
// data and the destination in the built-in one, or false to skip.
bool index_pair(const tNvTemplateEntry& f, uint32_t k, uint32_t i, uint32_t s, uint32_t b, uint32_t* src,
                uint32_t* dst) {
  if (dim_is_enum(f, k)) {
    uint32_t id = dim_byte(f, k) & 0x7f;
    const tNvEnumEntry* e = id < NV_ENUM_IDS ? g.imageE.list[id] : nullptr;
    // The length test also covers an enumeration that is unknown or empty. Past it, data is found
    // by the entry's value, not its position: an entry with value 5 mapped to 2 reads element 5
    // and writes element 2.
    if (i >= enum_length(e) || e[i].mapped == 255) return false;
    *src = e[i].value;
    *dst = e[i].mapped;
  } else {
    *src = *dst = i;
  }
  // `s` comes from the last entry's value alone, and an earlier entry may have a larger one: with
  // values 5 and 2 the size is 3, and element 5 is left out here instead of being read behind the
  // field.
  return *src < s && *dst < b;
}

// For a fixed dimension the smaller size wins. If the image has 48 values for the 40 of `ay`, 40
// are copied; if it has 30, the last 10 in the cache keep their old values.
uint32_t index_range(const tNvTemplateEntry& f, uint32_t k, uint32_t s, uint32_t b) {
  if (dim_is_enum(f, k)) {
    uint32_t id = dim_byte(f, k) & 0x7f;
    uint32_t n = enum_length(id < NV_ENUM_IDS ? g.imageE.list[id] : nullptr);
    return n < s ? n : s;
  }
  return s < b ? s : b;
}

void copy_values(DataCursor& c, const tNvTemplateEntry& f, const tNvTemplateEntry& bi, uint32_t dest_base) {
  // Two dimensions are enough: same_shape demands equal counts, and the built-in fields have at
  // most two. It also makes `e` valid for both sides.
  uint32_t e = type_size(f.type), dims = dim_count(f);
  uint32_t s1 = dims > 0 ? dim_size(f, 0, g.imageE) : 1, s2 = dims > 1 ? dim_size(f, 1, g.imageE) : 1;
  uint32_t b1 = dims > 0 ? dim_size(bi, 0, g.builtinE) : 1, b2 = dims > 1 ? dim_size(bi, 1, g.builtinE) : 1;
  uint64_t full = static_cast<uint64_t>(e) * s1 * s2;
  // The whole image field is checked before the first byte is copied, so the copies below need no
  // check against the record's end.
  if (full > c.len - c.p) {
    g.malformed = true;
    return;
  }
  const uint8_t* src = c.r + c.p;
  uint64_t dst_at = static_cast<uint64_t>(c.table_offset) + dest_base + f.offset;
  uint64_t member = static_cast<uint64_t>(e) * b1 * b2;
  // The built-in member is what is checked here, as index_pair keeps each destination index below
  // `b1` and `b2`.
  if (dst_at + member > NV_DEFAULTS_BYTES) {
    g.malformed = true;
    return;
  }
  uint8_t* dst = g.dest + dst_at;
  if (dims == 0) {
    std::memcpy(dst, src, e);
  } else {
    uint32_t rows = index_range(f, 0, s1, b1);
    for (uint32_t i = 0; i < rows; ++i) {
      uint32_t sr, dr;
      if (!index_pair(f, 0, i, s1, b1, &sr, &dr)) continue;
      if (dims == 1) {
        std::memcpy(dst + dr * e, src + sr * e, e);
        continue;
      }
      uint32_t cols = index_range(f, 1, s2, b2);
      for (uint32_t j = 0; j < cols; ++j) {
        uint32_t sc, dc;
        if (!index_pair(f, 1, j, s2, b2, &sc, &dc)) continue;
        // Both sides are stored row by row but may differ in row length. With 80 columns in the
        // image and 82 built in, element (1, 3) moves from index 83 to index 85.
        std::memcpy(dst + (static_cast<uint64_t>(dr) * b2 + dc) * e, src + (static_cast<uint64_t>(sr) * s2 + sc) * e,
                    e);
      }
    }
  }
  // Moves past the full image field, including values that were not copied, so that the next field
  // starts at the right byte.
  c.p += static_cast<uint32_t>(full);
}

void decode_table(DataCursor& c, uint32_t image_id, uint32_t builtin_id, uint32_t dest_base, uint32_t depth);

// A field whose offset was given is copied with its built-in counterpart's sizes only
// when both have the same shape.
bool same_shape(const tNvTemplateEntry& f, const tNvTemplateEntry& bi) {
  if (dim_count(f) != dim_count(bi) || is_basic(f) != is_basic(bi)) return false;
  return !is_basic(f) || type_size(f.type) == type_size(bi.type);
}

void decode_field(DataCursor& c, const tNvTemplateEntry& f, uint32_t builtin_id, uint32_t dest_base,
                  uint32_t depth) {
  const tNvTemplateEntry* bi = builtin_id < NV_TABLE_IDS ? find_field(g.builtinT.table[builtin_id], f.name) : nullptr;
  // An unknown field still takes up room in the record, and its size by the image's own templates
  // is skipped to stay in step with the data.
  if (f.offset == NV_NO_OFFSET || !bi || !same_shape(f, *bi)) {
    c.skip(field_size(f, g.imageT, g.imageE, depth));
    return;
  }
  if (is_basic(f)) {
    copy_values(c, f, *bi, dest_base);
    return;
  }
  uint32_t nested = f.type & 0x7f, bi_nested = bi->type & 0x7f;
  if (depth >= NV_MAX_NESTING || nested >= NV_TABLE_IDS) {
    g.malformed = true;
    return;
  }
  uint64_t img_count = element_count(f, g.imageE);
  // Also keeps the division below from dividing by zero.
  if (img_count == 0) return;  // a dimension of size 0: no data
  uint32_t b1 = static_cast<uint32_t>(element_count(*bi, g.builtinE));
  // The size of one built-in element, for example 2460 / 5 = 492 bytes for `jm`.
  uint32_t bi_element = static_cast<uint32_t>(field_size(*bi, g.builtinT, g.builtinE, 0) / b1);
  uint64_t img_element = field_size(f, g.imageT, g.imageE, depth) / img_count;
  if (g.malformed) return;
  // Looking at the first dimension is enough, since no built-in field of a nested table has more
  // than one.
  const tNvEnumEntry* index = nullptr;
  uint32_t index_len = 0;
  if (dim_count(f) && dim_is_enum(f, 0)) {
    uint32_t id = f.dim1 & 0x7f;
    index = id < NV_ENUM_IDS ? g.imageE.list[id] : nullptr;
    index_len = enum_length(index);
  }
  // Kept elements fill consecutive built-in elements in image order; never more than
  // the built-in member holds.
  uint32_t kept = 0;
  for (uint64_t i = 0; i < img_count && !g.malformed; ++i) {
    bool keep = dim_count(f) == 0 ? true : index ? i < index_len && index[i].mapped != 255 : i < b1;
    if (!keep || kept >= b1) {
      c.skip(img_element);
      continue;
    }
    // Only the built-in element size sets the distance between elements. The third kept `jm` in
    // table 14 goes to 2 * 492 = 984 within the table, which is byte 1056 of the cache as `j0`
    // starts at 72.
    decode_table(c, nested, bi_nested, dest_base + f.offset + kept * bi_element, depth + 1);
    ++kept;
  }
}

// Follows the image's field order, because the data is laid out by the image's template, not by
// the built-in one. Calls decode_field, which comes back here for nested tables. Callers check
// that `image_id` is in range; an undescribed table has no fields and consumes nothing.
void decode_table(DataCursor& c, uint32_t image_id, uint32_t builtin_id, uint32_t dest_base, uint32_t depth) {
  const tNvTemplateEntry* t = g.imageT.table[image_id];
  for (uint32_t i = 0, n = table_length(t); i < n && !g.malformed; ++i)
    decode_field(c, t[i], builtin_id, dest_base, depth);
}

void data_record(const uint8_t* r, uint32_t len) {
  uint32_t id = r[1] & 0x7f;
  const tNvTemplateEntry* root = root_entry_of(g.imageT, id);
  // Data of a table that the image's root does not name, or whose name the built-in root lacks, is
  // ignored without making the image malformed.
  if (!root || root->offset == NV_NO_OFFSET || id >= NV_TABLE_IDS) return;
  const tNvTemplateEntry* bi_root = find_field(g.builtinT.table[0], root->name);
  if (!bi_root) return;
  uint64_t elements = element_count(*root, g.imageE);
  if (elements > 1 && WLAN_Log)
    WLAN_Log(kLogSource, __LINE__, kLogModuleHal, 2, "NV table %d: %d elements, only the first is decoded", id,
             static_cast<uint32_t>(elements));
  // Values start behind the kind and id bytes. Bytes left over after the first element are not
  // looked at.
  DataCursor c{r, len, 2, root->offset};
  decode_table(c, id, bi_root->type & 0x7fu, 0, 0);
}

}  // namespace

void nvParser_Open(void) {
  g.builtinT.entries = static_cast<tNvTemplateEntry*>(area(NV_BUILTIN_TEMPLATE_ENTRIES * sizeof(tNvTemplateEntry)));
  g.builtinT.capacity = NV_BUILTIN_TEMPLATE_ENTRIES;
  g.imageT.entries = static_cast<tNvTemplateEntry*>(area(kImageTemplateEntries * sizeof(tNvTemplateEntry)));
  g.imageT.capacity = kImageTemplateEntries;
  g.builtinE.entries = static_cast<tNvEnumEntry*>(area(NV_BUILTIN_ENUM_ENTRIES * sizeof(tNvEnumEntry)));
  g.builtinE.capacity = NV_BUILTIN_ENUM_ENTRIES;
  g.imageE.entries = static_cast<tNvEnumEntry*>(area(kImageEnumEntries * sizeof(tNvEnumEntry)));
  g.imageE.capacity = kImageEnumEntries;
  g.builtinT.used = g.imageT.used = g.builtinE.used = g.imageE.used = 0;
  for (auto& t : g.builtinT.table) t = nullptr;
  for (auto& t : g.imageT.table) t = nullptr;
  for (auto& e : g.builtinE.list) e = nullptr;
  for (auto& e : g.imageE.list) e = nullptr;
  // Each table and enumeration directly behind the previous one.
  for (uint32_t id = 0; id < NV_TABLE_IDS; ++id) {
    // The writer starts at the first free entry, and the builder's result moves `used` past the
    // terminator, so the builders must run in id order with nothing reserved in between.
    TemplateWriter w{g.builtinT.entries + g.builtinT.used};
    g.builtinT.table[id] = w.e;
    g.builtinT.used += kTemplateBuilders[id](w);
  }
  for (uint32_t id = 0; id < NV_ENUM_IDS; ++id) {
    EnumWriter w{g.builtinE.entries + g.builtinE.used};
    g.builtinE.list[id] = w.e;
    g.builtinE.used += kEnumBuilders[id](w);
  }
}

void nvParser_Close(void) {
  void* areas[4] = {g.builtinT.entries, g.imageT.entries, g.builtinE.entries, g.imageE.entries};
  for (void* a : areas)
    if (a && palFreeMemory) palFreeMemory(a);
  // Clearing the pointers makes a second close free nothing and lets the two lookup functions at
  // the end return null.
  g.builtinT = Templates{};
  g.imageT = Templates{};
  g.builtinE = Enums{};
  g.imageE = Enums{};
}

uint32_t nvParser_Decode(const uint8_t*, uint32_t end, uint8_t* destination) {
  g.dest = destination;
  g.malformed = false;
  nvParser_Open();
  uint32_t result = NV_PARSE_OK, consumed = 0;
  // The reader moves `consumed` forward; the loop ends when it reaches `end`, when a record has
  // length 0, or on an error. Each of these ways leads to nvParser_Close.
  while (consumed < end && halNv_ReadRecord) {
    uint32_t len = halNv_ReadRecord(0, 0, gRecord, &consumed);
    if (len == 0) break;
    if (len > NV_RECORD_BUFFER_BYTES) {
      result = NV_PARSE_RECORD_TOO_LONG;
      break;
    }
    if (len < 2) continue;  // no table or enumeration id: nothing to use
    uint8_t kind = gRecord[0];
    // Bit 7 of the first byte separates descriptions from data, and bit 6 tells templates from
    // enumerations: 0xc0 is a template, 0x80 an enumeration and 0x00 data.
    if (!(kind & 0x80)) data_record(gRecord, len);
    else if (!(kind & 0x40)) enum_record(gRecord, len);
    else template_record(gRecord, len);
    // Nothing is undone here: values copied before the error stay in the destination, and the
    // caller learns of it only from the result.
    if (g.malformed) {
      result = NV_PARSE_MALFORMED;
      break;
    }
  }
  nvParser_Close();
  return result;
}

// The pointer is valid only between nvParser_Open and nvParser_Close, as the entries live in the
// allocated area.
const tNvTemplateEntry* nvParser_BuiltinTable(uint32_t id) { return id < NV_TABLE_IDS ? g.builtinT.table[id] : nullptr; }
const tNvEnumEntry* nvParser_BuiltinEnum(uint32_t id) { return id < NV_ENUM_IDS ? g.builtinE.list[id] : nullptr; }
