// Image version table: every processor image publishes its build identity in
// its own 128-byte entry of shared-memory item 469.
#include "image_version.h"

#include <cstring>

#include "smem.h"

const char* image_version_string = "TV_IMAGE_VERSION_STRING=SELVARN.FW.1.0-00001";
const char* image_variant_string = "IMAGE_VARIANT_STRING=PYXA";
const char* image_oem_version_string = "OEM_IMAGE_VERSION_STRING=selvarnfw";
const char* image_uuid_string = "OEM_IMAGE_UUID_STRING=00000000-0000-0000-0000-000000000000";

namespace {

char g_uuid[128];

const char* value_of(const char* setting) {
  const char* eq = std::strchr(setting, '=');
  return eq ? eq + 1 : setting;
}

void copy_bounded(char* dst, uint32_t room, const char* src) {
  size_t n = std::strlen(src);
  if (n > room - 1) n = room - 1;
  std::memcpy(dst, src, n);
}

}  // namespace

// Only this processor's entry is cleared: the others belong to their images.
uint32_t image_version_init(void) {
  uint8_t* table = static_cast<uint8_t*>(smem_alloc(SMEM_IMAGE_VERSION_TABLE, IMAGE_VERSION_TABLE_SIZE));
  if (!table) return 2;
  std::memset(table + IMAGE_INDEX_PYXA * IMAGE_VERSION_ENTRY_SIZE, 0, IMAGE_VERSION_ENTRY_SIZE);
  return 0;
}

uint32_t image_version_set(uint32_t index) {
  uint32_t size = 0;
  uint8_t* table = static_cast<uint8_t*>(smem_get_item(SMEM_IMAGE_VERSION_TABLE, &size));
  if (!table) return 3;
  if (size != IMAGE_VERSION_TABLE_SIZE) return 4;
  if (index >= IMAGE_VERSION_MAX_ENTRIES) return 5;
  char entry[IMAGE_VERSION_ENTRY_SIZE] = {};
  entry[0] = static_cast<char>('0' + index / 10);
  entry[1] = static_cast<char>('0' + index % 10);
  entry[2] = ':';
  copy_bounded(entry + 3, 72, value_of(image_version_string));
  copy_bounded(entry + 75, 20, value_of(image_variant_string));
  entry[95] = ':';
  copy_bounded(entry + 96, 32, value_of(image_oem_version_string));
  std::memcpy(table + index * IMAGE_VERSION_ENTRY_SIZE, entry, sizeof entry);
  return 0;
}

void image_uuid_init(void) {
  std::memset(g_uuid, 0, sizeof g_uuid);
  copy_bounded(g_uuid, sizeof g_uuid, value_of(image_uuid_string));
}

const char* image_uuid(void) { return g_uuid; }
