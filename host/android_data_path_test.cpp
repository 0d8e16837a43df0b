#include <android_data_path.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host_testing.h"

namespace {

using hosttesting::ReadFile;
using hosttesting::TempDir;
using hosttesting::WriteFile;

struct MapCase {
  const char* data_root;  // null: ANDROID_DATA unset
  const char* path;
  const char* expected;
};

TEST(AndroidDataPath, MapsOnlyDataPathsWhenRootIsSet) {
  const MapCase cases[] = {
      {nullptr, "/data/varotune.dat", "/data/varotune.dat"},
      {"", "/data/varotune.dat", "/data/varotune.dat"},
      {"/tmp/d", "/data/varotune.dat", "/tmp/d/varotune.dat"},
      {"/tmp/d/", "/data/yuv/f.yuv", "/tmp/d/yuv/f.yuv"},
      {"/tmp/d", "/data", "/data"},
      {"/tmp/d", "/database/x", "/database/x"},
      {"/tmp/d", "data/x", "data/x"},
      {"/tmp/d", "/persist/data/x", "/persist/data/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.data_root ? c.data_root : "(unset)") + " " + c.path);
    if (c.data_root != nullptr) {
      setenv("ANDROID_DATA", c.data_root, 1);
    } else {
      unsetenv("ANDROID_DATA");
    }
    char buf[64];
    EXPECT_STREQ(android_data_path(c.path, buf, sizeof(buf)), c.expected);
  }
  unsetenv("ANDROID_DATA");
}

TEST(AndroidDataPath, RefusesMappedPathThatDoesNotFit) {
  setenv("ANDROID_DATA", "/tmp/d", 1);
  char buf[12];
  EXPECT_EQ(android_data_path("/data/abcde", buf, sizeof(buf)), nullptr);
  EXPECT_STREQ(android_data_path("/data/abcd", buf, sizeof(buf)), "/tmp/d/abcd");
  unsetenv("ANDROID_DATA");
}

// This test program is linked like a deliverable, so its own open and fopen calls
// go through the mapping.
TEST(AndroidDataPath, WrappedOpenAndFopenUseTheDataRoot) {
  TempDir dir;
  WriteFile(dir.File("in.dat"), "abc");
  setenv("ANDROID_DATA", dir.path().c_str(), 1);

  int fd = open("/data/in.dat", O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  EXPECT_EQ(read(fd, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  close(fd);

  fd = open("/data/created.dat", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "xy", 2), 2);
  close(fd);
  EXPECT_EQ(ReadFile(dir.File("created.dat")), "xy");

  FILE* f = fopen("/data/in.dat", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f), 'a');
  fclose(f);

  unsetenv("ANDROID_DATA");
  EXPECT_LT(open("/data/in.dat", O_RDONLY), 0);
}

}  // namespace
