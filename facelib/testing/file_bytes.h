// A whole file read into memory, for tests that compare committed data with what a
// build embeds. An empty vector when the file cannot be opened.
#ifndef FACELIB_TESTING_FILE_BYTES_H
#define FACELIB_TESTING_FILE_BYTES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_files {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  for (size_t got; (got = fread(buf, 1, sizeof(buf), f)) > 0;) out.insert(out.end(), buf, buf + got);
  fclose(f);
  return out;
}

}  // namespace testing_files

#endif  // FACELIB_TESTING_FILE_BYTES_H
