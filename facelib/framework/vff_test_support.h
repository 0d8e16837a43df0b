// Test support of the framework: the exported functions through the dlopen'ed
// library, a capture of the framework's log hook, and a writer of configuration
// blobs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "lumerine_exported.h"
#include "vff_config.h"
#include "vff_context.h"

namespace vff_test {

template <typename Fn>
Fn Lib(const char* name) {
  return facelib_test::Exported<Fn>(VFF_LUMERINE_PATH, name);
}
// The library's export `name`, typed like the framework's declaration.
#define VFF_LIB(name) ::vff_test::Lib<decltype(&name)>(#name)

// Lines the framework printed through the plain print hook of the library.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    VFF_LIB(VFF_SetPrintf)(&Take);
  }
  ~LogCapture() { VFF_LIB(VFF_SetPrintf)(nullptr); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  bool has(const std::string& text) const {
    for (const std::string& l : lines())
      if (l == text) return true;
    return false;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines()) n += l == text;
    return n;
  }

 private:
  static void Take(const char* text) { lines().push_back(text); }
};

// Little-endian writer of configuration records.
class Blob {
 public:
  Blob& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Blob& bytes(const void* p, size_t n, bool pad = true) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    while (pad && b.size() % 4) b.push_back(0);
    return *this;
  }
  // Standard record without a model: status, level, the two skipped words, colours. A
  // standard record followed by the teeth record (tag 4) is first closed with an empty
  // name block, since a 4 after its colours would open one.
  Blob& plain(uint32_t tag, uint32_t status, int32_t level, std::vector<uint32_t> colours = {}) {
    if (tag == VFF_CFG_TEETH_WHITE && open_) name("");
    u32(tag).u32(status).u32(static_cast<uint32_t>(level)).u32(0).u32(0).u32(static_cast<uint32_t>(colours.size()));
    for (uint32_t c : colours) u32(c);
    open_ = true;
    return *this;
  }
  // Head of a model record up to the model kind: status, level, key points.
  Blob& modelHead(uint32_t tag, uint32_t status, int32_t level, std::vector<Point> points) {
    if (tag == VFF_CFG_TEETH_WHITE && open_) name("");
    open_ = true;
    u32(tag).u32(status).u32(static_cast<uint32_t>(level)).u32(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) u32(static_cast<uint32_t>(p.x)).u32(static_cast<uint32_t>(p.y));
    return *this;
  }
  // A raw one-plane gray model of w x h whose pixel (x, y) is x + 10 y.
  Blob& rawGray(int32_t w, int32_t h, int32_t pitch) {
    u32(VFF_CFG_MODEL_RAW).u32(17).u32(static_cast<uint32_t>(w)).u32(static_cast<uint32_t>(h));
    u32(static_cast<uint32_t>(pitch));
    std::vector<uint8_t> px(static_cast<size_t>(pitch * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w && x < pitch; ++x) px[static_cast<size_t>(y * pitch + x)] = static_cast<uint8_t>(x + 10 * y);
    return bytes(px.data(), px.size());
  }
  Blob& encoded(const std::vector<std::vector<uint8_t>>& images) {
    u32(VFF_CFG_MODEL_ENCODED).u32(static_cast<uint32_t>(images.size()));
    for (const auto& im : images) {
      u32(static_cast<uint32_t>(im.size()));
      bytes(im.data(), im.size());
    }
    return *this;
  }
  Blob& colours(std::vector<uint32_t> c) {
    u32(static_cast<uint32_t>(c.size()));
    for (uint32_t v : c) u32(v);
    return *this;
  }
  Blob& name(const std::string& n) {
    open_ = false;
    u32(VFF_CFG_NAME_BLOCK).u32(static_cast<uint32_t>(n.size()));
    return bytes(n.data(), n.size());
  }
  Blob& style(const std::string& s, uint32_t lengthWord) {
    open_ = false;
    u32(VFF_CFG_STYLE).u32(lengthWord);
    return bytes(s.data(), s.size(), false);
  }
  std::vector<uint8_t> b;

 private:
  bool open_ = false;  // a standard record was written and no name block closed it
};

// Scrambles an encoded image the way model files for the library are prepared.
inline std::vector<uint8_t> Scramble(std::vector<uint8_t> plain) {
  const size_t n = plain.size();
  const size_t pairs = n > 201 ? 100 : n / 2;
  for (size_t k = 0; k < pairs; ++k) std::swap(plain[2 * k], plain[2 * k + 1]);
  std::vector<uint8_t> out = {'V', 'e', 'l'};
  for (uint8_t c : plain) out.push_back(static_cast<uint8_t>(c ^ VFF_SCRAMBLE_KEY));
  return out;
}

}  // namespace vff_test
