// The converted cascades against the trained ones: every stump evaluated in its
// converted form by the library's dense evaluator gives its trained leaf, every
// converted stage passes where the trained stage passes, and the mirror model on
// mirrored windows equals its base.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "test_shard.h"
#include "vfd_cascade.h"
#include "vfd_cascade_convert.h"
#include "vfd_photo_set.h"
#include "vfd_sparse_calibration.h"
#include "vfd_sparse_windows.h"

namespace {

using namespace vfdmodel;
using namespace vfdphoto;

// One 20 x 20 window at the origin of a 50 x 50 patch, integrated as the
// engine's verification does.
struct Patch {
  std::vector<uint8_t> pix = std::vector<uint8_t>(52 * 50, 0);
  std::vector<int32_t> sum_buf = std::vector<int32_t>(51 * 55, 0);
  std::vector<int32_t> sq = std::vector<int32_t>(51 * 51, 0);
  std::vector<int16_t> shortsum = std::vector<int16_t>(64 * 64, 0);
  VfImage src{28, 50, 50, VF_DEPTH_8U, 1, 52, pix.data()};
  VfImage sum{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)(sum_buf.data() + 102)};
  VfImage sqi{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sq.data()};
  VfImage si{28, 64, 64, VF_DEPTH_16S, 1, 128, (uint8_t*)shortsum.data()};

  void Set(const cv::Mat& w) {
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) pix[y * 52 + x] = w.at<uint8_t>(y, x);
    fpvf_vfIntegral_smallrect(&src, &sum, &sqi);
  }
  const int32_t* Base() const { return (const int32_t*)sum.imageData; }
};

// The engine's factor n = 2^28 / isqrt(324 q - s^2) over the inner 18 x 18
// square, and the trained normaliser sqrt(324 q - s^2); n = 0 for a flat window.
struct Norm {
  int32_t n;
  double exact;
};

Norm NormOf(const cv::Mat& w) {
  int64_t s = 0, q = 0;
  for (int y = 1; y < 19; y++)
    for (int x = 1; x < 19; x++) {
      int v = w.at<uint8_t>(y, x);
      s += v;
      q += v * v;
    }
  const int64_t V = 324 * q - s * s;
  if (V < 1) return {0, 0};
  const int32_t root = V <= 0x7FFFFFFF ? fpvf_vfIsqrt32((int32_t)V) : (int32_t)fpvf_vfIsqrt64(V);
  return {0x10000000 / root, std::sqrt((double)V)};
}

double FeatureValue(const XmlStump& st, const cv::Mat& w) {
  double f = 0;
  for (const XmlRect& r : st.rects) f += r.weight * cv::sum(w(cv::Rect(r.x, r.y, r.w, r.h)))[0];
  return f;
}

// Seeded pool of 20 x 20 windows: random places and sizes in the working-size
// grey photos, and OpenCV's faces in them.
const std::vector<cv::Mat>& Windows() {
  static std::vector<cv::Mat> pool = [] {
    std::vector<cv::Mat> out;
    std::mt19937 rng(21);
    const std::string photos[] = {kDocData + "messi5.jpg", kDocData + "basketball1.png",
                                  kSkimage + "astronaut.png", kSkimage + "camera.png",
                                  kDocHtml + "227943776_1.jpg", kDocHtml + "inpaint_basics.jpg",
                                  kDocData + "home.jpg", kSkimage + "coffee.png"};
    for (const std::string& p : photos) {
      cv::Mat img = LoadEven(p);
      if (img.empty()) continue;
      cv::Mat g = WorkingGrey(img);
      auto take = [&](cv::Rect r) {
        cv::Mat w;
        cv::resize(g(r), w, cv::Size(20, 20), 0, 0, cv::INTER_AREA);
        out.push_back(w);
      };
      for (int i = 0; i < 250; i++) {
        int side = 20 + (int)(rng() % (uint32_t)(std::min(g.cols, g.rows) / 3));
        take(cv::Rect((int)(rng() % (uint32_t)(g.cols - side)), (int)(rng() % (uint32_t)(g.rows - side)),
                      side, side));
      }
      Reference ref = ReferenceFaces(img);
      const double ratio = WorkingSize(img.cols, img.rows).ratio;
      for (const auto* list : {&ref.frontal, &ref.profile})
        for (const cv::Rect& r : *list) {
          cv::Rect wr((int)(r.x / ratio), (int)(r.y / ratio), (int)(r.width / ratio),
                      (int)(r.height / ratio));
          take(wr & cv::Rect(0, 0, g.cols, g.rows));
        }
    }
    return out;
  }();
  return pool;
}

XmlCascade Trained(const char* file) {
  XmlCascade x;
  std::string error;
  EXPECT_TRUE(ReadHaarXml(kCascades + file, &x, &error)) << error;
  return x;
}

// Each stump of a converted model as a stage of its own, so that a stage sum is
// that one classifier's table entry.
DenseModel OnePerStage(const DenseModel& m) {
  DenseModel out = m;
  out.stages.clear();
  for (const DenseStage& s : m.stages)
    for (const DenseFeature& f : s.features) out.stages.push_back({0, {f}});
  return out;
}

struct Loaded {
  std::vector<uint8_t> bytes;
  VfLUTHaarCascade* c = nullptr;
  Loaded(const DenseModel& m, Patch& p, bool mirror = false, const Loaded* base = nullptr)
      : bytes(EncodeDense(m, mirror)) {
    c = fpvf_LoadLUTHidCascade(nullptr, base ? base->c : nullptr, bytes.data(), 5);
    fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
    vfSetImagesForHaarClassifierCascade(c, 1.0);
  }
  ~Loaded() { fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0); }
  int32_t StageSum(int i, const Patch& p) const {
    return vfComputeStageSum(&c->stages[i], c->stages[i].geometry[0][4], factor, p.Base());
  }
  int32_t factor = 0;
};

class Conversion : public ::testing::TestWithParam<const char*> {};

TEST_P(Conversion, EveryStumpGivesItsTrainedLeafAndEveryStageItsTrainedDecision) {
  const XmlCascade x = Trained(GetParam());
  DenseModel m;
  std::string error;
  ASSERT_TRUE(ConvertDense(x, 1, &m, &error)) << error;
  Patch patch;
  Loaded single(OnePerStage(m), patch), full(m, patch);
  ASSERT_NE(single.c, nullptr);
  ASSERT_NE(full.c, nullptr);
  int checked = 0, undecided = 0, stages_checked = 0, rounded = 0;
  for (const cv::Mat& w : Windows()) {
    Norm nm = NormOf(w);
    if (nm.n == 0) continue;
    patch.Set(w);
    single.factor = full.factor = nm.n;
    int k = 0;
    for (size_t si = 0; si < x.stages.size(); si++) {
      const XmlStage& st = x.stages[si];
      const double scale = StageLeafScale(st);
      double leaf_sum = 0;
      int32_t expect_sum = 0;
      bool sure = true;
      for (const XmlStump& s : st.stumps) {
        const double g = FeatureValue(s, w) / nm.exact;
        const double leaf = g < s.threshold ? s.left : s.right;
        leaf_sum += leaf;
        expect_sum += (int16_t)std::llround(leaf * scale);
        const int32_t got = single.StageSum(k++, patch);
        // Where the engine's normaliser (isqrt32, 8 significant bits, never above
        // the root) puts the value on the other side of the threshold, its
        // precision decides: that happens only within 1.6 % of the value.
        const double g_engine = FeatureValue(s, w) * nm.n / 268435456.0;
        if ((g < s.threshold) != (g_engine < s.threshold)) {
          ASSERT_LE(std::fabs(g - s.threshold), 0.016 * std::fabs(g));
          sure = false;
          undecided++;
          continue;
        }
        checked++;
        ASSERT_EQ(got, (int16_t)std::llround(leaf * scale))
            << GetParam() << " stage " << si << " g " << g << " theta " << s.threshold;
      }
      if (!sure) continue;
      const int32_t sum = full.StageSum((int)si, patch);
      ASSERT_EQ(sum, expect_sum);
      // The table entries are the leaves rounded: half a unit each at most.
      const double limit = st.threshold - kStageThresholdAllowance;
      if (std::fabs(leaf_sum - limit) * scale <= 0.5 * (double)st.stumps.size()) {
        rounded++;
        continue;
      }
      stages_checked++;
      ASSERT_EQ(sum > full.c->stages[si].threshold, leaf_sum >= limit)
          << GetParam() << " stage " << si << " sum " << leaf_sum << " theta " << st.threshold;
    }
  }
  std::printf("%s: %d stump decisions checked, %d left to isqrt32's precision; %d stage "
              "decisions checked, %d within the leaves' rounding\n",
              GetParam(), checked, undecided, stages_checked, rounded);
  EXPECT_GT(checked, 100 * undecided);
  EXPECT_GT(stages_checked, 100 * rounded);
}

INSTANTIATE_TEST_SUITE_P(Cascades, Conversion,
                         ::testing::Values("haarcascade_frontalface_alt.xml",
                                           "haarcascade_profileface.xml"));

TEST(Conversion, MirrorModelOnMirroredWindowsEqualsItsBase) {
  const XmlCascade x = Trained("haarcascade_profileface.xml");
  DenseModel m;
  std::string error;
  ASSERT_TRUE(ConvertDense(x, 1, &m, &error)) << error;
  const DenseModel one = OnePerStage(m);
  Patch a, b;
  Loaded base(one, a), mirror(MirrorDense(one), b, true, &base);
  for (const cv::Mat& w : Windows()) {
    Norm nm = NormOf(w);
    if (nm.n == 0) continue;
    cv::Mat f;
    cv::flip(w, f, 1);
    a.Set(w);
    b.Set(f);
    base.factor = mirror.factor = nm.n;
    for (int i = 0; i < base.c->count; i++)
      ASSERT_EQ(mirror.StageSum(i, b), base.StageSum(i, a)) << "stump " << i;
  }
}

// The committed calibration: its checksum matches (the generator refuses it
// otherwise) and it fits both trained cascades.
TEST(SparseCalibration, CommittedFileIsIntactAndFitsTheCascade) {
  CalibrationFile f;
  std::string error;
  ASSERT_TRUE(ReadCalibration(VFD_CALIBRATION_FILE, &f, &error)) << error;
  for (const char* name : {"haarcascade_frontalface_alt.xml", "haarcascade_profileface.xml"}) {
    ASSERT_EQ(f.cascades.count(name), 1u) << name;
    SparseModel m;
    EXPECT_TRUE(ConvertSparse(Trained(name), 1, 0, &m, &error, &f.cascades[name])) << error;
  }
  // A trained stage 0 (here the converted stumps with other tables) is written,
  // read back as written, and replaces the converted stumps of stage 0.
  const char* name = "haarcascade_frontalface_alt.xml";
  SparseModel plain;
  ASSERT_TRUE(ConvertSparse(Trained(name), 1, 0, &plain, &error, &f.cascades[name])) << error;
  CalibrationFile trained = f;
  SparseCalibration& cal = trained.cascades[name];
  cal.first = plain.stages[0].classifiers;
  for (size_t i = 0; i < cal.first.size(); i++)
    for (int j = 0; j < 48; j++) cal.first[i].table[j] = (int16_t)(j * 100 - 2000 * (int)i);
  cal.first[0].bias = -123456;
  cal.thresholds[0] = -65316;
  CalibrationFile again;
  ASSERT_TRUE(ParseCalibration(FormatCalibration(trained), &again, &error)) << error;
  EXPECT_EQ(FormatCalibration(again), FormatCalibration(trained));
  SparseModel m;
  ASSERT_TRUE(ConvertSparse(Trained(name), 1, 0, &m, &error, &again.cascades[name])) << error;
  EXPECT_EQ(m.stages[0].threshold, -65316);
  for (size_t i = 0; i < cal.first.size(); i++) {
    EXPECT_EQ(m.stages[0].classifiers[i].table, cal.first[i].table) << i;
    EXPECT_EQ(m.stages[0].classifiers[i].bias, cal.first[i].bias) << i;
  }
  // A first stage of another classifier count is refused.
  again.cascades[name].first.pop_back();
  EXPECT_FALSE(ConvertSparse(Trained(name), 1, 0, &m, &error, &again.cascades[name]));
  // A changed digit is refused, and so is a trained point outside the window.
  std::string text = FormatCalibration(f);
  text[text.find("\nstage ") + 7] ^= 1;
  EXPECT_FALSE(ParseCalibration(text, &f, &error));
  CalibrationFile bad = trained;
  bad.cascades[name].first[0].points[0] = {18, 0, 2};
  EXPECT_FALSE(ParseCalibration(FormatCalibration(bad), &f, &error));
}

struct Passing {
  size_t windows = 0;
  int trained = 0, calibrated = 0, data_free = 0;
};

// Held-out face windows (three scales and nine shifts of each face OpenCV's
// cascade `name` finds, on the picture and, for the profile cascade, on its
// mirror) that pass every stage of the trained, calibrated and data-free forms.
Passing HeldOutFacesPassing(const char* name, bool mirrored_too) {
  const XmlCascade x = Trained(name);
  CalibrationFile f;
  std::string error;
  Passing p;
  if (!ReadCalibration(VFD_CALIBRATION_FILE, &f, &error) || !f.cascades.count(name)) return p;
  SparseModel cal, free_form;
  if (!ConvertSparse(x, 1, 0, &cal, &error, &f.cascades[name]) ||
      !ConvertSparse(x, 1, 0, &free_form, &error))
    return p;
  std::vector<SetImage> held;
  for (const SetImage& im : ImageSet())
    if (im.held_out) held.push_back(im);
  std::vector<std::vector<Window>> per(held.size());
  const std::vector<size_t> items = testshard::Items(held.size());
  const int workers = testshard::Workers(4);
  std::vector<cv::CascadeClassifier> cascades(items.empty() ? 0 : workers);
  for (auto& c : cascades) c.load(kCascades + name);
  ParallelFor(items.size(), workers, [&](size_t k, int w) {
    const size_t i = items[k];
    cv::Mat img = LoadEven(held[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    const cv::Mat g = WorkingGrey(img);
    std::vector<cv::Rect> faces;
    cascades[w].detectMultiScale(g, faces, 1.2, 3, 0, cv::Size(20, 20));
    for (const cv::Rect& r : faces) FaceWindows(g, r, &per[i]);
    if (!mirrored_too) return;
    const cv::Mat gf = Flipped(g);
    cascades[w].detectMultiScale(gf, faces, 1.2, 3, 0, cv::Size(20, 20));
    for (const cv::Rect& r : faces) FaceWindows(gf, r, &per[i]);
  });
  for (const auto& v : per)
    for (const Window& w : v) {
      if (w.n <= 0) continue;
      p.windows++;
      bool t = true, c = true, d = true;
      for (size_t si = 0; si < x.stages.size(); si++) {
        t = t && TrainedStagePasses(x.stages[si], w);
        c = c && SparseStagePasses(cal.stages[si], w);
        d = d && SparseStagePasses(free_form.stages[si], w);
      }
      p.trained += t;
      p.calibrated += c;
      p.data_free += d;
    }
  return p;
}

void PrintPassing(const char* name, const Passing& p) {
  std::printf("%s, held-out face windows: %zu; passing every stage: trained %d, calibrated %d, "
              "data-free %d\n",
              name, p.windows, p.trained, p.calibrated, p.data_free);
}

// The calibrated sparse cascades pass about the share of held-out face windows
// that the trained cascades pass; the data-free forms pass far fewer.
TEST(SparseCalibration, CalibratedStagesPassTheTrainedStagesPositives) {
  Passing frontal = HeldOutFacesPassing("haarcascade_frontalface_alt.xml", false);
  Passing profile = HeldOutFacesPassing("haarcascade_profileface.xml", true);
  testshard::Tally tally;
  for (auto [name, p] : {std::pair<std::string, Passing*>{"frontal", &frontal}, {"profile", &profile}}) {
    tally.Add(name + " windows", &p->windows);
    tally.Add(name + " trained", &p->trained);
    tally.Add(name + " calibrated", &p->calibrated);
    tally.Add(name + " data-free", &p->data_free);
  }
  if (!tally.Combine()) return;
  PrintPassing("haarcascade_frontalface_alt.xml", frontal);
  PrintPassing("haarcascade_profileface.xml", profile);
  // Run of 2026-12-27: 1,756 windows; trained 1,031, calibrated 1,009 (97.9 %),
  // data-free 684 (66 %).
  ASSERT_GT(frontal.windows, 1000u);
  EXPECT_GE(frontal.calibrated * 100, 95 * frontal.trained);
  EXPECT_GT(frontal.calibrated, frontal.data_free);
  // Run of 2026-12-29: 1,491 windows (picture and mirror); trained 418,
  // calibrated 460 (110 %), data-free 172 (41 %).
  ASSERT_GT(profile.windows, 300u);
  EXPECT_GE(profile.calibrated * 100, 95 * profile.trained);
  EXPECT_GT(profile.calibrated, profile.data_free);
}

// The fresh held-out part is the recorded list: a change of the set or of the
// split shows here before any figure is measured on it.
TEST(PhotoSet, FreshHeldOutPartIsTheRecordedList) {
  std::ifstream in(VFD_FRESH_LIST_FILE);
  ASSERT_TRUE(in) << VFD_FRESH_LIST_FILE;
  std::vector<std::string> listed, fresh;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  for (const SetImage& im : ImageSet()) {
    if (im.fresh) fresh.push_back(im.name);
    EXPECT_FALSE(im.fresh && im.held_out) << im.name;
  }
  EXPECT_EQ(listed, fresh);
  EXPECT_GT(fresh.size(), 300u);
}

}  // namespace
