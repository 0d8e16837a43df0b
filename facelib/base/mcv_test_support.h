// Test helpers of the image-kernel library: a fake sysfs tree with processor
// hot-plug files, and fake processor counts, restored when the helper goes away.
#ifndef FACELIB_BASE_MCV_TEST_SUPPORT_H
#define FACELIB_BASE_MCV_TEST_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mcv_platform.h"

class FakeCpus {
 public:
  // One online file per entry of `online` ("1" or "0"); `online_count` is what the
  // processor count reports as online.
  FakeCpus(const std::vector<int>& online, int online_count) {
    char tmpl[] = "/tmp/mcv_sysfs_XXXXXX";
    root_ = mkdtemp(tmpl);
    for (size_t i = 0; i < online.size(); ++i) {
      std::filesystem::create_directories(Dir(static_cast<int>(i)));
      Write(static_cast<int>(i), online[i] ? "1\n" : "0\n");
    }
    mcvPlatformSetSysfsRoot(root_.c_str());
    mcvPlatformSetProcessorCounts(static_cast<int32_t>(online.size()), online_count);
  }
  ~FakeCpus() {
    mcvPlatformSetSysfsRoot(nullptr);
    mcvPlatformSetProcessorCounts(-1, -1);
    std::filesystem::remove_all(root_);
  }
  std::string Dir(int cpu) const {
    return root_ + "/devices/system/cpu/cpu" + std::to_string(cpu);
  }
  std::string Read(int cpu) const {
    std::ifstream f(Dir(cpu) + "/online");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Write(int cpu, const std::string& text) const {
    std::ofstream(Dir(cpu) + "/online") << text;
  }
  void Remove(int cpu) const { std::filesystem::remove(Dir(cpu) + "/online"); }

 private:
  std::string root_;
};

#endif
