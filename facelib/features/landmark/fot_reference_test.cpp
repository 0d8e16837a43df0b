// A one-stage random model on a textured frame against an independent numpy
// reference of the crop, gradients, descriptors, normalisations and product.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fot_search.h"
#include "fot_step.h"
#include "fot_test_support.h"

namespace {

template <typename T>
void WriteFile(const std::string& path, const T* data, size_t count) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the script starts. Values go out in host byte order.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(count * sizeof(T)));
}

TEST(FotReference, OneStageRandomModelMatchesTheNumpyReference) {
  if (access(FOT_PYTHON3, X_OK) != 0 || system(FOT_PYTHON3 " -c 'import numpy' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with numpy is not installed";
  synthface::RenderOptions o;
  o.format = synthface::kGrey;
  o.seed = 5;
  synthface::Frame f = synthface::Render(synthface::FrontalShape(300, 240, 150), o);
  FotFrame frame = fottest::AsFotFrame(f);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> value(-20, 20);
  fotmodel::ModelValues m = fotmodel::ZeroModel();
  std::vector<int16_t> stage(78 * 2809);
  for (int16_t& v : stage) v = int16_t(value(rng));
  // Fills only the first 78 x 2809 block of start39, which has room for four stages; the script
  // gets the same block as stage.i16.
  std::copy(stage.begin(), stage.end(), m.start39.begin());
  fottest::ScopedModel model(m);

  char dir[] = "/tmp/fot_reference_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  WriteFile(base + "/frame.u8", f.bytes.data(), f.bytes.size());
  WriteFile(base + "/stage.i16", stage.data(), stage.size());
  WriteFile(base + "/mean.f32", kFotMeanShape39, 78);
  // The second box starts at x = -20, so part of it lies outside the frame.
  for (const FotFaceBox box : {FotFaceBox{230, 160, 140, 140}, FotFaceBox{-20, 100, 180, 180}}) {
    // A new handle per box keeps tracker state of the first run out of the second.
    FotHandle* h = fot_create(nullptr);
    FotFaceBox b = box;
    int32_t code = 1;
    FotFaceList list{&b, 1, &code};
    int32_t out[78];
    ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out), 0);
    fot_release(nullptr, &h);
    std::ostringstream cmd;
    // Only the width is passed on, so a box added to this list has to be square.
    cmd << FOT_PYTHON3 << " " << FOT_REFERENCE_SCRIPT << " " << base << "/frame.u8 " << f.width << " " << f.height
        << " " << box.left << " " << box.top << " " << box.width << " " << base << "/stage.i16 " << base << "/mean.f32";
    FILE* p = popen(cmd.str().c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<int32_t> expected;
    int v;
    while (fscanf(p, "%d", &v) == 1) expected.push_back(v);
    // The read loop ends the same way whether the script finished or broke off, so both its exit
    // status and the number of values are checked.
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(std::vector<int32_t>(out, out + 78), expected) << box.left;
  }
  // rmdir removes only an empty directory, so the files go first.
  for (const char* name : {"frame.u8", "stage.i16", "mean.f32"}) unlink((base + "/" + name).c_str());
  rmdir(dir);
}

}  // namespace
