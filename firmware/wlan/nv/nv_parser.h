// The NV image decoder: an encoded image is a run of self-describing records
// (templates, enumerations, data) after the magic 0xCAFEBABE; the decoder matches
// them by name against its built-in template and copies the values it knows into the
// NV cache. Fields the image does not carry keep their previous values.
#pragma once

#include <cstdint>

constexpr uint32_t NV_PARSE_OK = 0;
constexpr uint32_t NV_PARSE_RECORD_TOO_LONG = 3;  // a record longer than the record buffer
constexpr uint32_t NV_PARSE_MALFORMED = 4;        // sizes that run past a record, nesting too deep

constexpr uint32_t NV_RECORD_BUFFER_BYTES = 32488;
constexpr uint32_t NV_TABLE_IDS = 16;
constexpr uint32_t NV_ENUM_IDS = 9;
constexpr uint32_t NV_TABLE_MAX_ENTRIES = 45;
constexpr uint32_t NV_ENUM_MAX_ENTRIES = 125;
constexpr uint32_t NV_BUILTIN_TEMPLATE_ENTRIES = 112;
constexpr uint32_t NV_BUILTIN_ENUM_ENTRIES = 255;
constexpr uint32_t NV_IMAGE_AREA_BYTES = 4096;
constexpr uint32_t NV_NO_OFFSET = 0xffffffff;
// The built-in template nests three tables deep; an image may nest a little deeper.
constexpr uint32_t NV_MAX_NESTING = 6;

struct tNvTemplateEntry {
  char name[3];
  uint8_t type;  // bit 7: basic value of code bits 0..6; else a nested table id
  uint8_t dims;  // bits 0..1 the dimension count; 2..7 the high bits of fixed sizes
  uint8_t dim1, dim2, dim3;
  uint32_t offset;  // the destination within the table; NV_NO_OFFSET for none
};
static_assert(sizeof(tNvTemplateEntry) == 12, "template entries are 12 bytes");

struct tNvEnumEntry {
  char name[3];
  uint8_t value;
  uint8_t mapped;  // the built-in value of the same name; 255 for none
  uint8_t pad[3];
};
static_assert(sizeof(tNvEnumEntry) == 8, "enumeration entries are 8 bytes");

// Decodes the image held in the download's kept fragments into `destination` (the
// NV cache); `source` is not used, `end` is the image size minus 4.
uint32_t nvParser_Decode(const uint8_t* source, uint32_t end, uint8_t* destination);
// Allocates and clears the template and enumeration areas and lays out the built-in
// ones; frees them.
void nvParser_Open(void);
void nvParser_Close(void);

// The built-in template and enumerations as laid out by nvParser_Open (tests).
const tNvTemplateEntry* nvParser_BuiltinTable(uint32_t id);
const tNvEnumEntry* nvParser_BuiltinEnum(uint32_t id);

// The download handler's name for the decoder.
inline constexpr uint32_t (&nv_DecodeImage)(const uint8_t*, uint32_t, uint8_t*) = nvParser_Decode;
