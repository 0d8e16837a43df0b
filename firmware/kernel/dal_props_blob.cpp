// Lays the property directory's description out as its blob: a header, the
// device table, the property lists, then the name, string, byte-array and
// u32-array sections, all words little-endian.
#include <cstring>

#include "dal_props_build.h"

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
uint32_t add_string(std::vector<uint8_t>& section, const char* s) {
  uint32_t at = static_cast<uint32_t>(section.size());
  section.insert(section.end(), s, s + std::strlen(s) + 1);
  return at;
}

}  // namespace

DalPropBlob dal_props_encode(const DalPropDeviceDef* devices, uint32_t count) {
  std::vector<uint8_t> lists, names, strings, bytes, words;
  DalPropBlob out;
  out.named_offsets.assign(count, 0);
  std::vector<std::pair<uint32_t, uint32_t>> table;  // id, offset within lists

  for (uint32_t d = 0; d < count; ++d) {
    const DalPropDeviceDef& dev = devices[d];
    const uint32_t list_at = static_cast<uint32_t>(lists.size());
    if (dev.name)
      out.named_offsets[d] = list_at;  // made absolute below
    else
      table.push_back({dev.id, list_at});
    for (uint32_t p = 0; p < dev.count; ++p) {
      const DalPropDef& prop = dev.props[p];
      const uint32_t id = prop.name ? 0 : (prop.id & 0x3ff);
      put32(lists, (prop.type & 0x3fffff) | (id << 22));
      if (prop.name) put32(lists, add_string(names, prop.name));
      switch (prop.type) {
        case DALPROP_ATTR_TYPE_UINT32:
        case DALPROP_ATTR_TYPE_STRUCT_PTR:
          put32(lists, prop.value);
          break;
        case DALPROP_ATTR_TYPE_STRING_PTR:
          put32(lists, add_string(strings, static_cast<const char*>(prop.data)));
          break;
        case DALPROP_ATTR_TYPE_BYTE_SEQ: {
          const uint8_t* b = static_cast<const uint8_t*>(prop.data);
          lists.push_back(static_cast<uint8_t>(prop.count - 1));
          lists.insert(lists.end(), b, b + prop.count);
          pad4(lists);
          break;
        }
        case DALPROP_ATTR_TYPE_BYTE_SEQ_PTR: {
          const uint8_t* b = static_cast<const uint8_t*>(prop.data);
          put32(lists, static_cast<uint32_t>(bytes.size()));
          bytes.push_back(static_cast<uint8_t>(prop.count - 1));
          bytes.insert(bytes.end(), b, b + prop.count);
          break;
        }
        case DALPROP_ATTR_TYPE_UINT32_SEQ_PTR: {
          const uint32_t* w = static_cast<const uint32_t*>(prop.data);
          put32(lists, static_cast<uint32_t>(words.size()));
          put32(words, prop.count - 1);
          for (uint32_t i = 0; i < prop.count; ++i) put32(words, w[i]);
          break;
        }
        default:
          put32(lists, prop.value);
          break;
      }
    }
    put32(lists, DALPROP_END_OF_PROPS);
  }

  std::vector<uint8_t>& blob = out.bytes;
  const uint32_t header = 24 + 8 * static_cast<uint32_t>(table.size());
  blob.assign(header, 0);
  blob.insert(blob.end(), lists.begin(), lists.end());
  const uint32_t names_at = static_cast<uint32_t>(blob.size());
  blob.insert(blob.end(), names.begin(), names.end());
  pad4(blob);
  const uint32_t strings_at = static_cast<uint32_t>(blob.size());
  blob.insert(blob.end(), strings.begin(), strings.end());
  pad4(blob);
  const uint32_t bytes_at = static_cast<uint32_t>(blob.size());
  blob.insert(blob.end(), bytes.begin(), bytes.end());
  pad4(blob);
  const uint32_t words_at = static_cast<uint32_t>(blob.size());
  blob.insert(blob.end(), words.begin(), words.end());

  set32(blob, 0, static_cast<uint32_t>(blob.size()));
  set32(blob, 4, names_at);
  set32(blob, 8, strings_at);
  set32(blob, 12, bytes_at);
  set32(blob, 16, words_at);
  set32(blob, 20, static_cast<uint32_t>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    set32(blob, 24 + 8 * i, table[i].first);
    set32(blob, 28 + 8 * i, header + table[i].second);
  }
  for (uint32_t d = 0; d < count; ++d)
    if (devices[d].name) out.named_offsets[d] += header;
  return out;
}
