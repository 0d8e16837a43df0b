/*
 * Serialises a set of model values into one blob: a 48-byte header, then the sections back to
 * back. The body is built first because the header carries its size and checksum. Numbers are
 * written low byte first.
 */
#include "fot_model_writer.h"

#include <string.h>

#include <stdexcept>

#include "fot_models.h"

namespace fotmodel {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

template <typename T>
void PutSection(std::vector<uint8_t>& out, const std::vector<T>& values, uint32_t count) {
  // A wrong length throws before the section is written, so no blob comes out whose counts
  // disagree with its body.
  if (values.size() != count) throw std::invalid_argument("model section of the wrong size");
  for (const T& v : values) {
    // Starts at zero because T may be narrower than 4 bytes; a 2-byte -2 goes out as FE FF.
    uint32_t bits = 0;
    memcpy(&bits, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(bits >> (8 * i)));
  }
}

}  // namespace

ModelValues ZeroModel() {
  ModelValues m;
  m.start39.assign(FOT_MODEL_START39_COUNT, 0);
  m.follow39.assign(FOT_MODEL_FOLLOW39_COUNT, 0);
  m.set10.assign(FOT_MODEL_SET10_COUNT, 0);
  m.set5.assign(FOT_MODEL_SET5_COUNT, 0);
  m.score39.assign(FOT_MODEL_SCORE39_COUNT, 0);
  m.score10.assign(FOT_MODEL_SCORE10_COUNT, 0);
  m.yaw.assign(FOT_MODEL_YAW_COUNT, 0.0f);
  return m;
}

std::vector<uint8_t> EncodeModelBlob(const ModelValues& v, uint32_t* checksum) {
  std::vector<uint8_t> body;
  PutSection(body, v.start39, FOT_MODEL_START39_COUNT);
  PutSection(body, v.follow39, FOT_MODEL_FOLLOW39_COUNT);
  PutSection(body, v.set10, FOT_MODEL_SET10_COUNT);
  PutSection(body, v.set5, FOT_MODEL_SET5_COUNT);
  PutSection(body, v.score39, FOT_MODEL_SCORE39_COUNT);
  PutSection(body, v.score10, FOT_MODEL_SCORE10_COUNT);
  PutSection(body, v.yaw, FOT_MODEL_YAW_COUNT);
  // 32-bit FNV-1a over the body alone, wrapping modulo 2^32; a single zero byte would give
  // 0x050C5D1F. Header fields are not covered by it.
  uint32_t h = 2166136261u;
  for (uint8_t b : body) h = (h ^ b) * 16777619u;
  std::vector<uint8_t> out;
  PutU32(out, FOT_MODEL_MAGIC);
  PutU32(out, FOT_MODEL_LAYOUT_VERSION);
  PutU32(out, FOT_MODEL_HEADER_BYTES);
  // Element counts, not bytes, in the same order as the sections above; they fill offsets 12 to
  // 39, followed by the body size at 40 and the checksum at 44.
  const uint32_t counts[] = {FOT_MODEL_START39_COUNT, FOT_MODEL_FOLLOW39_COUNT, FOT_MODEL_SET10_COUNT,
                             FOT_MODEL_SET5_COUNT,    FOT_MODEL_SCORE39_COUNT,  FOT_MODEL_SCORE10_COUNT,
                             FOT_MODEL_YAW_COUNT};
  for (uint32_t c : counts) PutU32(out, c);
  PutU32(out, uint32_t(body.size()));
  PutU32(out, h);
  out.insert(out.end(), body.begin(), body.end());
  if (checksum) *checksum = h;
  return out;
}

}  // namespace fotmodel
