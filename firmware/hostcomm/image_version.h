// The image version table shared by every processor image, and this image's UUID.
#pragma once

#include <cstdint>

constexpr uint32_t IMAGE_INDEX_PYXA = 13;
constexpr uint32_t IMAGE_VERSION_TABLE_SIZE = 4096;
constexpr uint32_t IMAGE_VERSION_ENTRY_SIZE = 128;
constexpr uint32_t IMAGE_VERSION_MAX_ENTRIES = 32;

// Build settings of this image (KEY=value; the value is published).
extern const char* image_version_string;
extern const char* image_variant_string;
extern const char* image_oem_version_string;
extern const char* image_uuid_string;

uint32_t image_version_init(void);
uint32_t image_version_set(uint32_t index);
void image_uuid_init(void);
const char* image_uuid(void);
