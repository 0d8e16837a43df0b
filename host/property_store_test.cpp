#include <cutils/properties.h>
#include <sys/system_properties.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_testing.h"

namespace {

using hosttesting::ReadFile;
using hosttesting::TempDir;
using hosttesting::WriteFile;

std::string Get(const char* name, const char* def = nullptr) {
  char value[PROPERTY_VALUE_MAX];
  memset(value, 'x', sizeof(value));
  int len = property_get(name, value, def);
  EXPECT_EQ(len, static_cast<int>(strlen(value)));
  return value;
}

class FileStore : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ANDROID_PROPERTY_FILE", store_.c_str(), 1); }
  void TearDown() override { unsetenv("ANDROID_PROPERTY_FILE"); }
  std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    return names;
  }
  TempDir dir_;
  std::string store_ = dir_.File("props");
};

TEST(ProcessStore, KeepsValuesInProcessWithoutStoreFile) {
  unsetenv("ANDROID_PROPERTY_FILE");
  EXPECT_EQ(Get("test.inproc.a", "dflt"), "dflt");
  ASSERT_EQ(property_set("test.inproc.a", "one"), 0);
  EXPECT_EQ(Get("test.inproc.a", "dflt"), "one");
  ASSERT_EQ(property_set("test.inproc.a", "two"), 0);
  char value[PROP_VALUE_MAX];
  EXPECT_EQ(__system_property_get("test.inproc.a", value), 3);
  EXPECT_STREQ(value, "two");
  // An empty value reads as unset: the default wins.
  ASSERT_EQ(property_set("test.inproc.a", nullptr), 0);
  EXPECT_EQ(Get("test.inproc.a", "dflt"), "dflt");
  EXPECT_EQ(Get("test.inproc.a"), "");
}

TEST(ProcessStore, EmptyStoreFileVariableKeepsTheStoreInProcess) {
  setenv("ANDROID_PROPERTY_FILE", "", 1);
  EXPECT_EQ(property_set("test.inproc.empty", "v"), 0);
  EXPECT_EQ(Get("test.inproc.empty", "d"), "v");
  unsetenv("ANDROID_PROPERTY_FILE");
  EXPECT_EQ(Get("test.inproc.empty", "d"), "v");
}

TEST_F(FileStore, RewritesOneLineAndKeepsTheOthers) {
  WriteFile(store_, "a.b=1\nnot a property line\n=no name\nx=1\npersist.x=old\n");
  ASSERT_EQ(chmod(store_.c_str(), 0644), 0);
  EXPECT_EQ(Get("persist.x"), "old");
  EXPECT_EQ(Get("x"), "1");
  ASSERT_EQ(property_set("persist.x", "new=value"), 0);
  ASSERT_EQ(property_set("c.d", "3"), 0);
  EXPECT_EQ(ReadFile(store_), "a.b=1\nx=1\npersist.x=new=value\nc.d=3\n");
  EXPECT_EQ(Get("persist.x"), "new=value");
  // The temp file of the rewrite was renamed over the store, with the store's mode.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"props"});
  struct stat st;
  ASSERT_EQ(stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FileStore, MissingFileIsEmptyAndIsCreatedOnSet) {
  char value[PROP_VALUE_MAX];
  EXPECT_EQ(__system_property_get("a.b", value), 0);
  EXPECT_STREQ(value, "");
  ASSERT_EQ(property_set("a.b", "v"), 0);
  EXPECT_EQ(ReadFile(store_), "a.b=v\n");
}

TEST_F(FileStore, UnwritableStoreFailsTheSet) {
  std::string missing_dir = dir_.File("no/such/props");
  setenv("ANDROID_PROPERTY_FILE", missing_dir.c_str(), 1);
  EXPECT_EQ(property_set("a.b", "v"), -1);
  EXPECT_EQ(Get("a.b", "d"), "d");
}

// The rename over a directory fails: the set fails and its temp file is removed.
TEST_F(FileStore, FailedReplaceFailsTheSetAndLeavesNoTempFile) {
  ASSERT_EQ(mkdir(store_.c_str(), 0755), 0);
  EXPECT_EQ(property_set("a.b", "v"), -1);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"props"});
  rmdir(store_.c_str());
}

TEST_F(FileStore, LongStoredValueIsCutToTheValueLimit) {
  WriteFile(store_, "a.b=" + std::string(120, 'v') + "\n");
  EXPECT_EQ(Get("a.b"), std::string(PROP_VALUE_MAX - 1, 'v'));
}

TEST_F(FileStore, ConcurrentSettersLoseNoName) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; i++) {
        std::string name = "t" + std::to_string(t) + ".p" + std::to_string(i);
        EXPECT_EQ(property_set(name.c_str(), "v"), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) {
    for (int i = 0; i < 10; i++) {
      std::string name = "t" + std::to_string(t) + ".p" + std::to_string(i);
      EXPECT_EQ(Get(name.c_str()), "v") << name;
    }
  }
}

struct LimitCase {
  std::string name;
  std::string value;
  bool accepted;
};

TEST(PropertyLimits, NameAndValueLimitsOfTheOldApi) {
  unsetenv("ANDROID_PROPERTY_FILE");
  const LimitCase cases[] = {
      {std::string(31, 'n'), "v", true},
      {std::string(32, 'n'), "v", false},
      {"lim.value91", std::string(91, 'v'), true},
      {"lim.value92", std::string(92, 'v'), false},
      {"lim.newline", "a\nb", false},
      {"lim=eq", "v", false},
      {"", "v", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(property_set(c.name.c_str(), c.value.c_str()) == 0, c.accepted);
    char value[PROPERTY_VALUE_MAX];
    int len = property_get(c.name.c_str(), value, "");
    if (c.accepted) {
      EXPECT_EQ(std::string(value), c.value);
    } else if (c.name.size() > 31 || c.name.empty() || c.name.find('=') != std::string::npos) {
      EXPECT_EQ(len, -1);
    } else {
      EXPECT_EQ(len, 0);
    }
  }
  EXPECT_EQ(property_set(nullptr, "v"), -1);
  EXPECT_EQ(property_get("a.b", nullptr, ""), -1);
  // A refused name reads back empty: the buffer holds no stale bytes.
  char value[PROPERTY_VALUE_MAX];
  memset(value, 'x', sizeof value);
  EXPECT_EQ(property_get("", value, "d"), -1);
  EXPECT_STREQ(value, "");
  memset(value, 'x', sizeof value);
  EXPECT_EQ(__system_property_get("bad=name", value), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(__system_property_get("a.b", nullptr), 0);
}

}  // namespace
