// NV21 frames for the framework tests, and the environment of the top-level object:
// its property file and its /data directory in a temporary folder, and its log
// lines read from standard error.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host_testing.h"
#include "vsvl_offscreen.h"

namespace vff_test {

// An NV21 frame owning its planes; Y a gentle gradient, chroma neutral.
struct Nv21 {
  Nv21(int32_t w, int32_t h, int32_t pitch = 0) : bytes(static_cast<size_t>((pitch ? pitch : w) * (h + h / 2))) {
    const int32_t p = pitch ? pitch : w;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < p; ++x) bytes[static_cast<size_t>(y * p + x)] = static_cast<uint8_t>(60 + (x + y) % 120);
    for (size_t i = static_cast<size_t>(p * h); i < bytes.size(); ++i) bytes[i] = 128;
    img.u32PixelFormat = VSVL_PAF_YUV420VU;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + p * h;
    img.pi32Pitch[0] = img.pi32Pitch[1] = p;
  }
  Nv21(const Nv21& o) : bytes(o.bytes), img(o.img) {
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + img.pi32Pitch[0] * img.i32Height;
  }
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
};

// Properties and /data of the process, in a temporary folder, for one test.
class AndroidEnv {
 public:
  AndroidEnv() {
    setenv("ANDROID_DATA", dir_.path().c_str(), 1);
    setenv("ANDROID_PROPERTY_FILE", dir_.File("props").c_str(), 1);
    props({});
  }
  ~AndroidEnv() {
    unsetenv("ANDROID_DATA");
    unsetenv("ANDROID_PROPERTY_FILE");
  }
  void props(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    hosttesting::WriteFile(dir_.File("props"), text);
  }
  std::string data(const std::string& rest) const { return dir_.path() + "/" + rest; }

 private:
  hosttesting::TempDir dir_;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace vff_test
