// The readable description of the property directory and the encoder that
// lays it out as the directory blob (little-endian words, sections of names,
// strings, byte arrays and u32 arrays).
#pragma once

#include <cstdint>
#include <vector>

#include "dal_props.h"

struct DalPropDef {
  const char* name;  // null: the property goes by its numeric id
  uint32_t id;       // 1..1023 when unnamed
  uint32_t type;     // DALPROP_ATTR_TYPE_*
  uint32_t value;    // u32 value or structure-table index
  const void* data;  // string, bytes or words
  uint32_t count;    // bytes or words in data (at least 1)
};

constexpr DalPropDef DalPropU32(const char* name, uint32_t v) {
  return {name, 0, DALPROP_ATTR_TYPE_UINT32, v, nullptr, 0};
}
constexpr DalPropDef DalPropU32Id(uint32_t id, uint32_t v) {
  return {nullptr, id, DALPROP_ATTR_TYPE_UINT32, v, nullptr, 0};
}
constexpr DalPropDef DalPropString(const char* name, const char* s) {
  return {name, 0, DALPROP_ATTR_TYPE_STRING_PTR, 0, s, 0};
}
template <uint32_t N>
constexpr DalPropDef DalPropWords(const char* name, const uint32_t (&w)[N]) {
  return {name, 0, DALPROP_ATTR_TYPE_UINT32_SEQ_PTR, 0, w, N};
}
template <uint32_t N>
constexpr DalPropDef DalPropBytes(const char* name, const uint8_t (&b)[N]) {
  return {name, 0, DALPROP_ATTR_TYPE_BYTE_SEQ_PTR, 0, b, N};
}
template <uint32_t N>
constexpr DalPropDef DalPropInlineBytes(const char* name, const uint8_t (&b)[N]) {
  return {name, 0, DALPROP_ATTR_TYPE_BYTE_SEQ, 0, b, N};
}
constexpr DalPropDef DalPropStruct(const char* name, uint32_t index) {
  return {name, 0, DALPROP_ATTR_TYPE_STRUCT_PTR, index, nullptr, 0};
}

// A device's properties: by id (name null) or by name.
struct DalPropDeviceDef {
  DALDEVICEID id;
  const char* name;
  const DalPropDef* props;
  uint32_t count;
};

template <uint32_t N>
constexpr DalPropDeviceDef DalPropDevice(DALDEVICEID id, const DalPropDef (&p)[N]) {
  return {id, nullptr, p, N};
}
template <uint32_t N>
constexpr DalPropDeviceDef DalPropNamedDevice(const char* name, const DalPropDef (&p)[N]) {
  return {0, name, p, N};
}

struct DalPropBlob {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> named_offsets;  // per device definition; 0 for id devices
};

// Encodes the devices in order into one blob.
DalPropBlob dal_props_encode(const DalPropDeviceDef* devices, uint32_t count);

// The image's directory description (dal_props_table.cpp).
extern const DalPropDeviceDef gDalPropDevices[];
extern const uint32_t gDalPropDeviceCount;
extern const void* const gDalPropStructPtrs[];

// Puts another directory in place (tests); null restores the image's.
void dal_props_install(const DALProps* root);
