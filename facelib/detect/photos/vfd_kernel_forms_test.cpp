// The still-image detector gives the same faces with the portable and the tuned
// pixel kernels: a seeded sample of the photo set in the framework's modes 8 and
// 3 and, for a smaller sample, in every mode and in the other input formats.
#include <gtest/gtest.h>

#include <mutex>

#include "rt31_kernel_mode.h"
#include "test_shard.h"
#include "vfd_photo_set.h"

namespace {

using namespace vfdphoto;

struct Result {
  std::vector<Face> faces;
  bool operator==(const Result& o) const {
    if (faces.size() != o.faces.size()) return false;
    for (size_t i = 0; i < faces.size(); i++)
      if (faces[i].box != o.faces[i].box || faces[i].code != o.faces[i].code) return false;
    return true;
  }
};

struct Job {
  const SetImage* image;
  int mode;
  uint32_t format;
};

// All jobs with one form, on four threads; the form is switched only between runs.
std::vector<Result> RunAll(const std::vector<Job>& jobs, bool portable) {
  const int32_t before = RT31SetKernelsPortable(portable ? 1 : 0);
  std::vector<Result> out(jobs.size());
  ParallelFor(jobs.size(), testshard::Workers(4), [&](size_t i, int) {
    cv::Mat img = LoadEven(jobs[i].image->path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    out[i].faces = Detect(img, jobs[i].format, jobs[i].mode);
  });
  RT31SetKernelsPortable(before);
  return out;
}

void ExpectSameInBothForms(const std::vector<Job>& jobs, int* faces) {
  const std::vector<Result> portable = RunAll(jobs, true), tuned = RunAll(jobs, false);
  *faces = 0;
  for (size_t i = 0; i < jobs.size(); i++) {
    EXPECT_TRUE(portable[i] == tuned[i])
        << jobs[i].image->name << " mode " << jobs[i].mode << " format " << jobs[i].format;
    *faces += (int)tuned[i].faces.size();
  }
}

TEST(DetectorKernelForms, SampleOfTheSetInModes8And3) {
  const std::vector<SetImage> sample = SampleOfSet(240, 28);
  std::vector<Job> jobs;
  for (size_t i : testshard::Items(sample.size()))
    for (int mode : {8, 3}) jobs.push_back({&sample[i], mode, 0x802});
  int faces = 0;
  ExpectSameInBothForms(jobs, &faces);
  testshard::Tally tally;
  tally.Add("faces", &faces);
  if (!tally.Combine()) return;
  // The sample has faces to find: 8 on 2026-12-29, when the stricter dense
  // verification stopped reporting most false faces (more than 10 before).
  EXPECT_GE(faces, 8);
}

TEST(DetectorKernelForms, EveryModeAndFormat) {
  const std::vector<SetImage> sample = SampleOfSet(24, 2828);
  std::vector<Job> jobs;
  for (const SetImage& im : sample) {
    for (int mode = 2; mode <= 9; mode++) jobs.push_back({&im, mode, 0x802});
    for (uint32_t format : {0x601u, 0x201u}) jobs.push_back({&im, 8, format});
  }
  int faces = 0;
  ExpectSameInBothForms(jobs, &faces);
}

}  // namespace
