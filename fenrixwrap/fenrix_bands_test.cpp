/*
 * Checks how Fenrix splits an image into bands, which thread runs each band and what it returns
 * when a thread call or a band fails. Replacement engine and thread functions log or fail calls
 * and forward to the real ones, steered by the globals below, which the fixture resets before each
 * of its tests. Most fixture tests compare the recorded bands with a table, or the pixels with
 * those of a single whole-image engine call made beforehand on a copy. The two tests at the end
 * need no fixture and look at the library's exported names and version data.
 */
#include "fenrixwrap.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_testing.h"

// The test program stands in for the engine entry (recording every call, then running
// the stand-in engine) and for pthread_create and pthread_join (to make them fail).
namespace {

struct EngineCall {
  int32_t width;
  int32_t rows;
  const uint8_t* luma;
  const uint8_t* chroma;
  bool in_place;
  bool on_caller_thread;
  bool zero_parameters;  // gains, index bytes and sets all zero
};

// Worker threads append to g_calls at the same time, so the engine replacement takes this lock.
// The tests read the list without it, after Fenrix has joined its workers.
std::mutex g_calls_lock;
std::vector<EngineCall> g_calls;
std::map<const uint8_t*, int32_t> g_forced_results;  // by first luma byte of a band
pthread_t g_caller;
int g_creates = 0;
// The counters start at 0, so -1 matches no call and means that nothing fails.
int g_fail_create_at = -1;  // index of the pthread_create call that fails
int g_joins = 0;
int g_fail_join_at = -1;

using EngineFn = int32_t (*)(void*);
using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using JoinFn = int (*)(pthread_t, void**);

// RTLD_NEXT looks past the object holding this code, so each replacement reaches the real function
// instead of calling itself.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int32_t FenrixCore(void* block) {
  // A function-local static is initialised once even when several bands arrive together, so the
  // lookup needs no lock of its own.
  static EngineFn real = Next<EngineFn>("FenrixCore");
  const FenrixParam* p = static_cast<const FenrixParam*>(block);
  const uint8_t* params = reinterpret_cast<const uint8_t*>(p->gain);
  // Everything from gain to the end of the block counts as the parameter part; the geometry and
  // plane pointers are left out of the zero test.
  size_t param_bytes = sizeof(FenrixParam) - offsetof(FenrixParam, gain);
  EngineCall call{p->width,
                  p->rows,
                  p->luma_in,
                  p->chroma_in,
                  p->luma_in == p->luma_out && p->chroma_in == p->chroma_out,
                  pthread_equal(pthread_self(), g_caller) != 0,
                  std::all_of(params, params + param_bytes, [](uint8_t b) { return b == 0; })};
  // The engine runs before the lock is taken, so bands can still overlap in time. A forced result
  // replaces only the return value: the pixels have been processed by then.
  int32_t result = real(block);
  std::lock_guard<std::mutex> hold(g_calls_lock);
  g_calls.push_back(call);
  auto forced = g_forced_results.find(p->luma_in);
  return forced != g_forced_results.end() ? forced->second : result;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  static CreateFn real = Next<CreateFn>("pthread_create");
  // Returns before any thread exists, so the band's block has not been touched by a worker and the
  // caller can run it itself.
  if (g_creates++ == g_fail_create_at) return EAGAIN;
  return real(thread, attr, start, arg);
}

// A failing join still waits for the thread, so the band's rows are done once.
extern "C" int pthread_join(pthread_t thread, void** result) {
  static JoinFn real = Next<JoinFn>("pthread_join");
  int rc = real(thread, result);
  if (g_joins++ == g_fail_join_at) return EDEADLK;
  return rc;
}

namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

constexpr int32_t kWidth = 40;

struct Image {
  // The chroma half rounds down, so 1083 luma rows come with 541 chroma rows. A fixed seed gives
  // the same pixels on every run.
  explicit Image(int32_t h, uint32_t seed = 1) : height(h), bytes(kWidth * h + kWidth * (h / 2)) {
    std::mt19937 gen(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  }
  uint8_t* luma() { return bytes.data(); }
  uint8_t* chroma() { return bytes.data() + kWidth * height; }
  int32_t height;
  std::vector<uint8_t> bytes;
};

// The image after one whole-image engine call with the same preset.
std::vector<uint8_t> Reference(Image image, int32_t flag, int32_t mode) {
  // The image arrives by value, so the in-place engine call changes a copy. Call this before Run,
  // which overwrites the caller's image.
  FenrixParam p;
  memset(&p, 0, sizeof(p));
  FenrixGetParam(&p, flag, mode);
  p.width = kWidth;
  p.rows = image.height;
  p.luma_in = p.luma_out = image.luma();
  p.chroma_in = p.chroma_out = image.chroma();
  EXPECT_EQ(FenrixCore(&p), 0);
  return image.bytes;
}

class FenrixBands : public ::testing::Test {
 protected:
  void SetUp() override {
    g_caller = pthread_self();
    g_calls.clear();
    g_forced_results.clear();
    g_creates = g_joins = 0;
    g_fail_create_at = g_fail_join_at = -1;
  }
  // Turns the failures off again so that thread calls made outside the fixture go through.
  void TearDown() override { g_fail_create_at = g_fail_join_at = -1; }
  // Runs Fenrix with the engine calls of the reference left out of the record.
  int32_t Run(Image* image, int32_t flag = 0, int32_t mode = 0) {
    // Only the call list is cleared here. A test that runs several cases has to reset g_creates
    // itself, or a failure index would count from an earlier case.
    g_calls.clear();
    return Fenrix(image->luma(), kWidth, image->height, flag, mode);
  }
};

struct BandCase {
  int32_t height;
  std::vector<int32_t> rows;
};

// For 1004 rows, 1004 / 4 = 251 is odd and becomes 252, which leaves 1004 - 756 = 248 for the last
// band.
TEST_F(FenrixBands, HeightsGiveFourBandsWithAnEvenBandHeight) {
  const BandCase cases[] = {
      {1080, {270, 270, 270, 270}},
      {1004, {252, 252, 252, 248}},
      {1082, {270, 270, 270, 272}},
      {8, {2, 2, 2, 2}},
      {1083, {270, 270, 270, 273}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Image image(c.height);
    EXPECT_EQ(Run(&image), 0);
    ASSERT_EQ(g_calls.size(), 4u);
    // Workers finish in no fixed order; sorting by luma address puts the calls back into band
    // order.
    std::sort(g_calls.begin(), g_calls.end(),
              [](const EngineCall& a, const EngineCall& b) { return a.luma < b.luma; });
    int32_t first_row = 0;
    for (size_t k = 0; k < 4; k++) {
      const EngineCall& call = g_calls[k];
      EXPECT_EQ(call.width, kWidth);
      EXPECT_EQ(call.rows, c.rows[k]) << "band " << k;
      EXPECT_EQ(call.luma, image.luma() + first_row * kWidth) << "band " << k;
      // Each band starts on an even row, so the halving is exact: band 1 of 1004 rows starts at
      // luma row 252 and chroma row 126.
      EXPECT_EQ(call.chroma, image.chroma() + first_row / 2 * kWidth) << "band " << k;
      EXPECT_TRUE(call.in_place);
      EXPECT_EQ(call.on_caller_thread, k == 0) << "band " << k;
      first_row += c.rows[k];
    }
  }
}

TEST_F(FenrixBands, BandSplitGivesTheImageOfOneWholeImageCall) {
  for (int32_t height : {1080, 1004, 1082, 1083, 8, 9, 10, 14}) {
    for (int32_t mode : {0, 1, 7}) {
      SCOPED_TRACE("height " + std::to_string(height) + " mode " + std::to_string(mode));
      Image image(height, static_cast<uint32_t>(height + mode));
      std::vector<uint8_t> expected = Reference(image, 1, mode);
      EXPECT_EQ(Run(&image, 1, mode), 0);
      EXPECT_EQ(image.bytes, expected);
    }
  }
}

// Fenrix stops creating threads at the first failure. A failure at index 1 leaves one worker and
// runs bands 2 and 3 on the caller, still four engine calls; a failure at index 0 gives one
// whole-image call.
TEST_F(FenrixBands, ThreadCreationFailureProcessesEveryRowOnce) {
  for (int fail_at : {0, 1, 2}) {
    SCOPED_TRACE("creation " + std::to_string(fail_at) + " fails");
    Image image(1004, 7);
    std::vector<uint8_t> expected = Reference(image, 0, 0);
    g_creates = 0;
    g_fail_create_at = fail_at;
    EXPECT_EQ(Run(&image), 0);
    EXPECT_EQ(image.bytes, expected);
    int32_t rows = 0;
    for (const auto& call : g_calls) rows += call.rows;
    EXPECT_EQ(rows, 1004);
    if (fail_at == 0) {
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_TRUE(g_calls[0].on_caller_thread);
    } else {
      EXPECT_EQ(g_calls.size(), 4u);
    }
  }
}

// The lowest failing band wins, whatever order the threads finish in, and any nonzero value
// counts, including the positive 5.
TEST_F(FenrixBands, ReturnsTheEngineResultOfTheFirstFailingBand) {
  struct ResultCase {
    int fail_create_at;
    std::map<int, int32_t> forced;  // band -> result
    int32_t expected;
  };
  const ResultCase cases[] = {
      {-1, {}, 0},
      {-1, {{3, -9}}, -9},
      {-1, {{2, -7}, {3, -9}}, -7},
      {-1, {{0, 5}, {1, -7}}, 5},
      {2, {{3, -4}}, -4},  // band 3 ran on the calling thread
      {0, {{0, -6}}, -6},  // whole image: band 0's first byte is the image's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.forced));
    Image image(1080);
    // Keys are addresses inside an image that is gone by the next case; a new buffer may reuse
    // them, so stale entries have to go.
    g_forced_results.clear();
    // 1080 rows give bands of 270, so band 2 is keyed by the byte at row 540.
    for (const auto& f : c.forced) g_forced_results[image.luma() + f.first * 270 * kWidth] = f.second;
    g_creates = 0;
    g_fail_create_at = c.fail_create_at;
    EXPECT_EQ(Run(&image), c.expected);
  }
}

TEST_F(FenrixBands, FailedJoinIsNotReportedAsSuccessAndNoBandRunsTwice) {
  Image image(1080, 3);
  std::vector<uint8_t> expected = Reference(image, 0, 0);
  // Index 1 is the second join, the one for band 2. The replacement has really waited by then, so
  // comparing the pixels does not race with a worker.
  g_fail_join_at = 1;
  EXPECT_EQ(Run(&image), FENRIX_WRAP_JOIN_FAILED);
  EXPECT_EQ(image.bytes, expected);
  EXPECT_EQ(g_calls.size(), 4u);
}

// Six rows are the smallest rounded-up case that still splits: 6 / 4 = 1 becomes 2, and 6 - 3 * 2
// = 0 leaves an empty last band rather than a negative one.
TEST_F(FenrixBands, ShortImagesKeepTheBandSplitUnlessALastBandWouldBeNegative) {
  // Below 4 rows the first three bands are empty; 4 and 5 rows would give a negative
  // last band and run whole on the calling thread.
  const BandCase cases[] = {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 1}}, {3, {0, 0, 0, 3}}, {4, {4}},
                            {5, {5}},          {6, {2, 2, 2, 0}}, {7, {2, 2, 2, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Image image(c.height, 5);
    std::vector<uint8_t> expected = Reference(image, 0, 0);
    g_creates = 0;
    EXPECT_EQ(Run(&image), 0);
    EXPECT_EQ(image.bytes, expected);
    std::vector<int32_t> rows;
    for (const auto& call : g_calls) rows.push_back(call.rows);
    std::sort(rows.begin(), rows.end());
    std::vector<int32_t> want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want);
    if (c.rows.size() == 1) {
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_TRUE(g_calls[0].on_caller_thread);
      EXPECT_EQ(g_creates, 0);
    }
  }
}

TEST_F(FenrixBands, NegativeModeHandsTheEngineZeroParameters) {
  Image image(16);
  EXPECT_EQ(Run(&image, 1, -1), 0);
  ASSERT_EQ(g_calls.size(), 4u);
  for (const auto& call : g_calls) EXPECT_TRUE(call.zero_parameters);
  // The counter-check: with mode 0 the parameters must not be all zero, which shows that the flag
  // tested above can be false.
  Run(&image, 0, 0);
  for (const auto& call : g_calls) EXPECT_FALSE(call.zero_parameters);
}

TEST(FenrixWrapLibrary, ExportsExactlyItsFiveEntries) {
  Dl_info info;
  // Finds the file that Fenrix was loaded from. The matcher then fails on an extra export as well
  // as on a missing one.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&Fenrix), &info), 0);
  EXPECT_THAT(hosttesting::DynamicExports(info.dli_fname),
              UnorderedElementsAre("Fenrix", "FenrixGetParam", "threadRoutine",
                                   "FenrixGetWrapVersion", "FenrixWrapGetInternalVer"));
}

TEST(FenrixWrapLibrary, VersionCallsGiveTheRecordValues) {
  // Filled with a value the call should not return, so a field left unwritten shows up. The record
  // below is filled with 0xee for the same reason, and all 64 bytes are compared.
  uint16_t version[2] = {0xbeef, 0xbeef};
  EXPECT_EQ(FenrixGetWrapVersion(version), version);
  EXPECT_EQ(version[0], 0);
  EXPECT_EQ(version[1], 9999);

  FenrixWrapVersion record;
  memset(&record, 0xee, sizeof(record));
  FenrixWrapGetInternalVer(&record);
  const uint8_t expected[64] = {
      'F', 'e', 'n', 'r', 'i', 'x', ' ', 0,   'L', 'i', 'b', ' ', ' ', ' ', ' ', 0,
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0,   0,   0,   0x0f, 0x27, 30, 0, 0,  0,
      'N', 'D', 'X', '_', 'Z', ' ', ' ', 0,   0x99, 0x99, 0x99, 0x99, 0x13, 0x20, 0x06, 0x09,
      0x41, 0x19, 0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
  EXPECT_EQ(memcmp(&record, expected, sizeof(expected)), 0);
}

}  // namespace
