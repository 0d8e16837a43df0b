// A plane of exactly the bytes a caller would hand in, ending where an inaccessible
// page begins: a read or write past its last byte faults in every build, not only
// under the address sanitizer.
#pragma once

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace facelib_test {

class GuardedPlane {
 public:
  explicit GuardedPlane(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (bytes + page - 1) / page * page;
    length_ = body + page;
    void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    if (base_) mprotect(base_ + body, page, PROT_NONE);
    data_ = base_ ? base_ + body - bytes : nullptr;
  }
  ~GuardedPlane() {
    if (base_) munmap(base_, length_);
  }
  GuardedPlane(const GuardedPlane&) = delete;
  GuardedPlane& operator=(const GuardedPlane&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }
  std::vector<uint8_t> copy() const { return std::vector<uint8_t>(data_, data_ + bytes_); }
  bool same(const std::vector<uint8_t>& before) const {
    return before.size() == bytes_ && memcmp(data_, before.data(), bytes_) == 0;
  }

 private:
  size_t bytes_, length_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace facelib_test
