#include <ctype.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_testing.h"

using hosttesting::LogLine;
using hosttesting::TempDir;
using hosttesting::WriteFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The test program stands in for read() so that a test can make one file (by its
// inode) arrive in short pieces or end early.
namespace {
// kOneByte: an interrupted first read, then one byte a read; kInterruptedEnd: an
// interrupted first read, then the end of the file (errno left as the interruption set it).
enum class ReadMode { kPlain, kChunked, kEndsEarly, kOneByte, kInterruptedEnd };
std::atomic<ReadMode> g_read_mode{ReadMode::kPlain};
std::atomic<ino_t> g_read_inode{0};
std::atomic<int> g_reads{0};

void ShapeReadsOf(const std::string& path, ReadMode mode) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path);
  g_read_inode = st.st_ino;
  g_reads = 0;
  g_read_mode = mode;
}
}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using ReadFn = ssize_t (*)(int, void*, size_t);
  static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  struct stat st;
  ReadMode mode = g_read_mode.load();
  if (mode != ReadMode::kPlain && (fstat(fd, &st) != 0 || st.st_ino != g_read_inode)) {
    mode = ReadMode::kPlain;
  }
  switch (mode) {
    case ReadMode::kPlain:
      break;
    case ReadMode::kChunked:
      g_reads++;
      count = std::min<size_t>(count, 4000);
      break;
    case ReadMode::kEndsEarly:
      if (g_reads++ > 0) return 0;
      count = std::min<size_t>(count, 1000);
      break;
    case ReadMode::kOneByte:
      if (g_reads++ == 0) {
        errno = EINTR;
        return -1;
      }
      count = std::min<size_t>(count, 1);
      break;
    case ReadMode::kInterruptedEnd:
      if (g_reads++ == 0) {
        errno = EINTR;
        return -1;
      }
      if (g_reads > 100) {  // a reader that never stops at the end: let it fail
        errno = EIO;
        return -1;
      }
      return 0;
  }
  return real(fd, buf, count);
}

namespace {

constexpr int kModeSize = 21924;
constexpr int kCommonSize = 42044;

struct Library {
  const char* name;
  int size;
  const char* override_file;  // under /data; null: no override
  const char* tag;
};

const Library kLibraries[] = {
    {"imx135_30fps_snapshot", kModeSize, "varotune_imx135_snapshot.dat", "imgstack-sensor"},
    {"imx135_30fps_default_video", kModeSize, "varotune_imx135_video.dat", "imgstack-sensor"},
    {"imx135_30fps_hfr_60", kModeSize, "varotune_imx135_hfr_60.dat", "imgstack-sensor"},
    {"imx135_30fps_vumi_video_dualrec", kModeSize, "varotune_imx135_vumi_video_dualrec.dat",
     "imgstack-sensor"},
    {"imx135_30fps_vumi_uhd_video", kModeSize, "varotune_imx135_vumi_uhd_video.dat",
     "imgstack-sensor"},
    {"imx135_30fps_video_qtr", kModeSize, "varotune_imx135_video_qtr.dat", "imgstack-sensor"},
    {"imx135_30fps_video_dualrec", kModeSize, "varotune_imx135_video_dualrec.dat",
     "imgstack-sensor"},
    {"imx135_30fps_vumi_snapshot", kModeSize, "varotune_imx135_vumi_snapshot.dat",
     "imgstack-sensor"},
    {"imx135_30fps_preview", kModeSize, "varotune_imx135_preview.dat", "imgstack-sensor"},
    {"imx135_30fps_vumi_hfr_60", kModeSize, "varotune_imx135_vumi_hfr_60.dat", "imgstack-sensor"},
    {"imx208_vt", kModeSize, "varotune_imx208_vt.dat", "imgstack"},
    {"imx135_30fps_vumi_preview", kModeSize, "varotune_imx135_vumi_preview.dat",
     "imgstack-sensor"},
    {"imx208_common", kCommonSize, "varotune_imx208_common.dat", "imgstack"},
    {"imx135_30fps_vumi_default_video", kModeSize, "varotune_imx135_vumi_video.dat",
     "imgstack-sensor"},
    {"imx135_30fps_vumi_common", kCommonSize, "varotune_imx135_vumi_common.dat",
     "imgstack-sensor"},
    {"imx135_30fps_common", kCommonSize, "varotune_imx135_common.dat", "imgstack-sensor"},
    {"imx135_30fps_vumi_liveshot", kModeSize, nullptr, nullptr},
    {"imx208_mms_video", kModeSize, nullptr, nullptr},
};

const Library& Find(const std::string& name) {
  for (const auto& lib : kLibraries) {
    if (name == lib.name) return lib;
  }
  throw std::runtime_error("no library " + name);
}

std::string FileName(const Library& lib) { return std::string("libvarotune_") + lib.name + ".so"; }
std::string Source(const Library& lib) { return std::string("varotune_") + lib.name + ".cpp"; }

// One dlopen of a library by its file name, as the camera stack loads it.
class Loaded {
 public:
  explicit Loaded(const Library& lib) {
    handle_ = dlopen(FileName(lib).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    load_ = reinterpret_cast<void* (*)()>(dlsym(handle_, "load_varotune"));
    if (load_ == nullptr) throw std::runtime_error("no load_varotune");
  }
  ~Loaded() { dlclose(handle_); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

  // Calls the loader; the log lines it wrote land in `log`.
  const uint8_t* Load(std::vector<LogLine>* log) {
    hosttesting::StderrCapture capture;
    void* table = load_();
    *log = hosttesting::ParseLogLines(capture.Finish());
    return static_cast<const uint8_t*>(table);
  }
  std::string Path() const {
    Dl_info info;
    dladdr(reinterpret_cast<void*>(load_), &info);
    return info.dli_fname;
  }

 private:
  void* handle_ = nullptr;
  void* (*load_)() = nullptr;
};

uint32_t Word(const uint8_t* table, int i) {
  return table[4 * i] | table[4 * i + 1] << 8 | table[4 * i + 2] << 16 |
         static_cast<uint32_t>(table[4 * i + 3]) << 24;
}

float FloatWord(const uint8_t* table, int i) {
  uint32_t w = Word(table, i);
  float f;
  memcpy(&f, &w, sizeof(f));
  return f;
}

std::string Bytes(const uint8_t* table, int size) {
  return std::string(reinterpret_cast<const char*>(table), size);
}

// A file the loader would take: a header that is not the built-in one, then a pattern.
std::string OverrideBytes(int size, uint8_t salt) {
  std::string bytes(size, '\0');
  for (int i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 31 + salt);
  bytes[0] = 0x02;  // version word 0x0302: taken as it is
  return bytes;
}

// Log messages with the descriptor number of a successful open replaced by "<fd>".
std::vector<std::string> Messages(const std::vector<LogLine>& log, const Library& lib) {
  static const std::string kFd = "fd_varotune=";
  std::vector<std::string> out;
  for (const auto& line : log) {
    EXPECT_EQ(line.tag, lib.tag);
    EXPECT_EQ(line.priority, 'E');
    std::string message = line.message;
    size_t at = message.find(kFd);
    if (at != std::string::npos && isdigit(static_cast<unsigned char>(message[at + kFd.size()]))) {
      size_t end = message.find(' ', at);
      message.replace(at + kFd.size(), end - at - kFd.size(), "<fd>");
    }
    out.push_back(message);
  }
  return out;
}

std::vector<std::string> RefusedSizeLog(const Library& lib, long long file_size) {
  std::string s = Source(lib);
  return {s + " : start varotune process ", s + " : fd_varotune=<fd> ",
          s + ": varotune : file size " + std::to_string(file_size),
          s + ": varotune : required file size " + std::to_string(lib.size),
          s + ": varotune : Use default params"};
}

class VarotuneLoader : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ANDROID_DATA", data_.path().c_str(), 1); }
  void TearDown() override {
    unsetenv("ANDROID_DATA");
    g_read_mode = ReadMode::kPlain;
  }
  void PutOverride(const Library& lib, const std::string& bytes) {
    WriteFile(data_.File(lib.override_file), bytes);
  }
  TempDir data_;
};

TEST_F(VarotuneLoader, LoadVarotuneIsTheOnlyDynamicExport) {
  for (const auto& lib : kLibraries) {
    SCOPED_TRACE(lib.name);
    Loaded loaded(lib);
    std::string path = loaded.Path();
    EXPECT_THAT(hosttesting::DynamicExports(path), ElementsAre("load_varotune"));
    std::vector<std::string> needed = hosttesting::NeededLibraries(path);
    bool logs = std::find(needed.begin(), needed.end(), "liblog.so.0") != needed.end();
    EXPECT_EQ(logs, lib.override_file != nullptr);
  }
}

TEST_F(VarotuneLoader, BuiltInTablesCarryTheHeaderWordsAndLogWithoutOverrideFile) {
  for (const auto& lib : kLibraries) {
    SCOPED_TRACE(lib.name);
    Loaded loaded(lib);
    std::vector<LogLine> log;
    const uint8_t* table = loaded.Load(&log);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 4, 0u);
    EXPECT_EQ(Word(table, 0), 0x0301u);
    EXPECT_EQ(Word(table, 1), 1u);
    EXPECT_EQ(Word(table, 2), 0u);
    bool imx208 = strncmp(lib.name, "imx208", 6) == 0;
    EXPECT_EQ(FloatWord(table, 3), imx208 ? 18.0f : 14.4f);
    EXPECT_EQ(FloatWord(table, 4), imx208 ? 20.0f : 16.0f);
    if (lib.override_file == nullptr) {
      EXPECT_TRUE(log.empty());
    } else {
      std::string s = Source(lib);
      EXPECT_THAT(Messages(log, lib),
                  ElementsAre(s + " : start varotune process ", s + " : fd_varotune=-1 ",
                              s + ": varotune : Use default params"));
    }
  }
}

TEST_F(VarotuneLoader, TablesThatShareValuesAreEqualAndCommonTablesDiffer) {
  auto table_of = [](const char* name) {
    const Library& lib = Find(name);
    Loaded loaded(lib);
    std::vector<LogLine> log;
    return Bytes(loaded.Load(&log), lib.size);
  };
  std::string uhd = table_of("imx135_30fps_vumi_uhd_video");
  EXPECT_EQ(uhd, table_of("imx135_30fps_vumi_default_video"));
  EXPECT_EQ(uhd, table_of("imx135_30fps_vumi_liveshot"));
  EXPECT_EQ(table_of("imx208_vt"), table_of("imx208_mms_video"));
  EXPECT_NE(uhd, table_of("imx135_30fps_snapshot"));

  std::string c208 = table_of("imx208_common");
  std::string c135 = table_of("imx135_30fps_common");
  std::string cvumi = table_of("imx135_30fps_vumi_common");
  EXPECT_NE(c208, c135);
  EXPECT_NE(c208, cvumi);
  EXPECT_NE(c135, cvumi);
}

TEST_F(VarotuneLoader, ExactSizeFileReplacesTheTableForTheLifeOfTheLibrary) {
  uint8_t salt = 1;
  for (const auto& lib : kLibraries) {
    if (lib.override_file == nullptr) continue;
    SCOPED_TRACE(lib.name);
    Loaded loaded(lib);
    std::string bytes = OverrideBytes(lib.size, salt++);
    PutOverride(lib, bytes);

    std::vector<LogLine> log;
    const uint8_t* table = loaded.Load(&log);
    EXPECT_EQ(Bytes(table, lib.size), bytes);
    std::string s = Source(lib);
    std::string path = std::string("/data/") + lib.override_file;
    std::string size = std::to_string(lib.size);
    EXPECT_THAT(Messages(log, lib),
                ElementsAre(s + " : start varotune process ", s + " : fd_varotune=<fd> ",
                            s + ": varotune : file size " + size,
                            s + ": varotune : required file size " + size,
                            s + ": varotune : update varotune params from " + path + " ",
                            s + ": varotune : change params"));

    unlink(data_.File(lib.override_file).c_str());
    EXPECT_EQ(loaded.Load(&log), table);
    EXPECT_EQ(Bytes(table, lib.size), bytes);
    EXPECT_THAT(Messages(log, lib), ElementsAre(s + " : start varotune process ",
                                                s + " : fd_varotune=-1 ",
                                                s + ": varotune : Use default params"));
  }
}

TEST_F(VarotuneLoader, FileOneByteShortOrLongIsNeverRead) {
  for (const auto& lib : kLibraries) {
    if (lib.override_file == nullptr) continue;
    SCOPED_TRACE(lib.name);
    Loaded loaded(lib);
    std::vector<LogLine> log;
    std::string built_in = Bytes(loaded.Load(&log), lib.size);
    for (int size : {lib.size - 1, lib.size + 1}) {
      PutOverride(lib, OverrideBytes(size, 9));
      const uint8_t* table = loaded.Load(&log);
      EXPECT_EQ(Bytes(table, lib.size), built_in);
      EXPECT_THAT(Messages(log, lib), ElementsAreArray(RefusedSizeLog(lib, size)));
    }
  }
}

TEST_F(VarotuneLoader, CommonTableRefusesAPerModeSizedFile) {
  for (const char* name : {"imx208_common", "imx135_30fps_vumi_common", "imx135_30fps_common"}) {
    const Library& lib = Find(name);
    SCOPED_TRACE(name);
    Loaded loaded(lib);
    std::vector<LogLine> log;
    std::string built_in = Bytes(loaded.Load(&log), lib.size);
    PutOverride(lib, OverrideBytes(kModeSize, 5));
    EXPECT_EQ(Bytes(loaded.Load(&log), lib.size), built_in);
    EXPECT_THAT(Messages(log, lib), ElementsAreArray(RefusedSizeLog(lib, kModeSize)));
  }
}

TEST_F(VarotuneLoader, LibrariesWithoutOverrideNeverOpenAFileNorLog) {
  for (const char* name : {"imx135_30fps_vumi_liveshot", "imx208_mms_video"}) {
    const Library& lib = Find(name);
    SCOPED_TRACE(name);
    Loaded loaded(lib);
    // Files the other libraries would accept, under every name such a file could have.
    std::string short_name = std::string(name).substr(0, 6) + std::string(name).substr(11);
    for (const std::string& file :
         {std::string("varotune_") + name + ".dat", "varotune_" + short_name + ".dat",
          std::string("varotune_imx135_vumi_video.dat"), std::string("varotune_imx208_vt.dat")}) {
      WriteFile(data_.File(file), OverrideBytes(lib.size, 3));
    }
    std::vector<LogLine> log;
    const uint8_t* table = loaded.Load(&log);
    EXPECT_EQ(Word(table, 0), 0x0301u);
    EXPECT_TRUE(log.empty());
    std::vector<std::string> imports = hosttesting::DynamicImports(loaded.Path());
    for (const char* call : {"open", "open64", "__wrap_open", "fopen", "__android_log_print"}) {
      EXPECT_EQ(std::count(imports.begin(), imports.end(), call), 0) << call;
    }
  }
}

TEST_F(VarotuneLoader, ShortReadsAreCollectedUntilTheWholeFileArrived) {
  const Library& lib = Find("imx135_30fps_common");
  Loaded loaded(lib);
  std::string bytes = OverrideBytes(lib.size, 11);
  PutOverride(lib, bytes);
  ShapeReadsOf(data_.File(lib.override_file), ReadMode::kChunked);
  std::vector<LogLine> log;
  const uint8_t* table = loaded.Load(&log);
  g_read_mode = ReadMode::kPlain;
  EXPECT_GT(g_reads.load(), 10);
  EXPECT_EQ(Bytes(table, lib.size), bytes);
  EXPECT_EQ(Messages(log, lib).back(), Source(lib) + ": varotune : change params");

  // An interrupted read is tried again, and reads of one byte each still fill the table.
  const Library& mode = Find("imx135_30fps_snapshot");
  Loaded one(mode);
  std::string small = OverrideBytes(mode.size, 12);
  PutOverride(mode, small);
  ShapeReadsOf(data_.File(mode.override_file), ReadMode::kOneByte);
  const uint8_t* filled = one.Load(&log);
  g_read_mode = ReadMode::kPlain;
  EXPECT_EQ(g_reads.load(), mode.size + 1);
  EXPECT_EQ(Bytes(filled, mode.size), small);
}

TEST_F(VarotuneLoader, FileEndingBeforeTheTableIsFullLeavesTheTableUnchanged) {
  const Library& lib = Find("imx135_30fps_snapshot");
  Loaded loaded(lib);
  std::vector<LogLine> log;
  std::string built_in = Bytes(loaded.Load(&log), lib.size);
  PutOverride(lib, OverrideBytes(lib.size, 13));
  ShapeReadsOf(data_.File(lib.override_file), ReadMode::kEndsEarly);
  const uint8_t* table = loaded.Load(&log);
  g_read_mode = ReadMode::kPlain;
  EXPECT_EQ(Bytes(table, lib.size), built_in);
  std::string s = Source(lib);
  std::string size = std::to_string(lib.size);
  EXPECT_THAT(Messages(log, lib),
              ElementsAre(s + " : start varotune process ", s + " : fd_varotune=<fd> ",
                          s + ": varotune : file size " + size,
                          s + ": varotune : required file size " + size,
                          s + ": varotune : update varotune params from "
                                  "/data/varotune_imx135_snapshot.dat ",
                          s + ": varotune : Use default params"));

  // An interrupted read followed by the end of the file: one retry, then the end is
  // taken as the end, whatever errno still says.
  ShapeReadsOf(data_.File(lib.override_file), ReadMode::kInterruptedEnd);
  table = loaded.Load(&log);
  g_read_mode = ReadMode::kPlain;
  EXPECT_EQ(g_reads.load(), 2);
  EXPECT_EQ(Bytes(table, lib.size), built_in);
}

TEST_F(VarotuneLoader, FifoOrDirectoryAtTheOverridePathKeepsTheTableWithoutBlocking) {
  const Library& lib = Find("imx135_30fps_preview");
  Loaded loaded(lib);
  std::vector<LogLine> log;
  std::string built_in = Bytes(loaded.Load(&log), lib.size);
  std::string s = Source(lib);
  std::string path = data_.File(lib.override_file);
  using Make = int (*)(const char*);
  const std::pair<const char*, Make> kinds[] = {
      {"fifo", [](const char* p) { return mkfifo(p, 0600); }},
      {"directory", [](const char* p) { return mkdir(p, 0700); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(make(path.c_str()), 0);
    // A blocking open of a FIFO without a writer would never return: the alarm's
    // default action ends the test program instead of hanging it.
    alarm(20);
    const uint8_t* table = loaded.Load(&log);
    alarm(0);
    EXPECT_EQ(Bytes(table, lib.size), built_in);
    EXPECT_THAT(Messages(log, lib),
                ElementsAre(s + " : start varotune process ", s + " : fd_varotune=<fd> ",
                            s + ": varotune : Use default params"));
    ASSERT_EQ(remove(path.c_str()), 0);
  }
}

}  // namespace
