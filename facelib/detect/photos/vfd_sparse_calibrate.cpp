// Offline calibration of the sparse face models on the calibration part of the
// real-image set (every picture that is not held out, vfd_photo_set.h).
//
//   vfd_sparse_calibrate OUT.txt
//
// Positives: 20 x 20 windows on OpenCV's faces (frontal alt for the frontal
// models; profile faces for the profile model, those found on the mirrored
// picture taken from the mirrored picture), at three scales and nine shifts
// each. Negatives: 42 windows per picture at random places and scales away from
// every OpenCV face, drawn with a generator seeded by kSeed and the picture's
// name, so the result does not depend on the order the workers finish in.
//
// For each trained stump, the boundary of its sparse form is set where its
// decisions agree best with the trained stump's on all windows (positives and
// negatives weighted alike in total). Then, stage by stage, the threshold is
// set as high as it can be while the stage passes at least the share of its
// surviving positive windows that the trained stage passes of the trained
// cascade's survivors. The result, with the figures that
// show its effect, is written as the calibration file the build reads. Only
// the frontal cascade's calibration is written (see main).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "vfd_photo_set.h"
#include "vfd_sparse_calibration.h"
#include "vfd_sparse_windows.h"

namespace {

using namespace vfdphoto;
using namespace vfdmodel;

constexpr uint32_t kSeed = 27;
constexpr int kNegativesPerPicture = 42;

struct Pools {
  std::vector<Window> frontal, profile, negative;
};

void Collect(Pools* pools, int* pictures) {
  std::vector<SetImage> part;
  for (const SetImage& im : ImageSet())
    if (!im.held_out) part.push_back(im);
  std::vector<Pools> per(part.size());
  struct Cascades {
    cv::CascadeClassifier alt{kCascades + "haarcascade_frontalface_alt.xml"};
    cv::CascadeClassifier prof{kCascades + "haarcascade_profileface.xml"};
  };
  std::vector<Cascades> cascades(4);
  std::vector<char> read(part.size(), 0);
  ParallelFor(part.size(), 4, [&](size_t i, int w) {
    cv::Mat img = LoadEven(part[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    read[i] = 1;
    const cv::Mat g = WorkingGrey(img), gf = Flipped(g);
    std::vector<cv::Rect> frontal, profile, profile_m;
    cascades[w].alt.detectMultiScale(g, frontal, 1.2, 3, 0, cv::Size(20, 20));
    cascades[w].prof.detectMultiScale(g, profile, 1.2, 3, 0, cv::Size(20, 20));
    cascades[w].prof.detectMultiScale(gf, profile_m, 1.2, 3, 0, cv::Size(20, 20));
    std::vector<cv::Rect> avoid = frontal;
    avoid.insert(avoid.end(), profile.begin(), profile.end());
    for (cv::Rect r : profile_m) avoid.push_back({g.cols - r.x - r.width, r.y, r.width, r.height});
    for (const cv::Rect& r : frontal) FaceWindows(g, r, &per[i].frontal);
    for (const cv::Rect& r : profile) FaceWindows(g, r, &per[i].profile);
    for (const cv::Rect& r : profile_m) FaceWindows(gf, r, &per[i].profile);
    std::mt19937 rng(kSeed ^ NameHash(part[i].name));
    RandomWindows(g, avoid, kNegativesPerPicture, rng, &per[i].negative);
  });
  *pictures = 0;
  for (size_t i = 0; i < part.size(); i++) {
    *pictures += read[i];
    for (auto [from, to] : {std::pair{&per[i].frontal, &pools->frontal},
                            std::pair{&per[i].profile, &pools->profile},
                            std::pair{&per[i].negative, &pools->negative}})
      for (const Window& w : *from)
        if (w.n > 0) to->push_back(w);
  }
}

// Boundary that best matches the trained decisions: pairs {n f, above, weight}.
struct Sample {
  int64_t at;
  bool above;
  double weight;
};

int64_t BestBoundary(std::vector<Sample>& s, int64_t fallback) {
  std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.at < b.at; });
  // Boundary below everything: every sample is called above.
  double err = 0;
  for (const Sample& x : s) err += x.above ? 0 : x.weight;
  double best = err;
  int64_t best_at = s.empty() ? fallback : s.front().at;
  // Moving the boundary past sample i calls it below.
  for (size_t i = 0; i < s.size(); i++) {
    err += s[i].above ? s[i].weight : -s[i].weight;
    if (i + 1 < s.size() && s[i + 1].at == s[i].at) continue;
    const int64_t at = i + 1 < s.size() ? s[i].at + (s[i + 1].at - s[i].at + 1) / 2 : s[i].at + 1;
    // Ties keep the boundary nearest the data-free one.
    if (err < best - 1e-12 ||
        (err <= best + 1e-12 && std::llabs(at - fallback) < std::llabs(best_at - fallback))) {
      best = err;
      best_at = at;
    }
  }
  return best_at;
}

struct Report {
  std::vector<std::string> lines;
};

SparseCalibration Calibrate(const XmlCascade& x, const std::vector<Window>& pos,
                            const std::vector<Window>& neg, const char* name, Report* rep) {
  SparseModel free_form;
  std::string error;
  ConvertSparse(x, 1, 0, &free_form, &error);
  SparseCalibration cal;
  const double wp = 1.0 / (double)pos.size(), wn = 1.0 / (double)neg.size();
  int64_t agree_free = 0, agree_cal = 0, total = 0;
  for (size_t si = 0; si < x.stages.size(); si++) {
    std::vector<int64_t> b;
    for (size_t ci = 0; ci < x.stages[si].stumps.size(); ci++) {
      const XmlStump& st = x.stages[si].stumps[ci];
      const SparseClassifier& c = free_form.stages[si].classifiers[ci];
      std::vector<Sample> samples;
      samples.reserve(pos.size() + neg.size());
      for (const auto* pool : {&pos, &neg})
        for (const Window& w : *pool)
          samples.push_back({(int64_t)w.n * SparseValue(c, w), TrainedAbove(st, TrainedValue(st, w)),
                             pool == &pos ? wp : wn});
      const int64_t free_at = SparseBoundary(st);
      const int64_t at = BestBoundary(samples, free_at);
      for (const Sample& s : samples) {
        agree_free += (s.at >= free_at) == s.above;
        agree_cal += (s.at >= at) == s.above;
        total++;
      }
      b.push_back(at);
    }
    cal.boundaries.push_back(std::move(b));
    cal.thresholds.push_back(0);
  }
  // Stage thresholds of the model with the fitted boundaries.
  SparseModel m;
  ConvertSparse(x, 1, 0, &m, &error, &cal);
  int free_all = 0, cal_all = 0, trained_all = 0;
  std::vector<char> alive_free(pos.size(), 1), alive_cal(pos.size(), 1), alive_tr(pos.size(), 1);
  std::vector<char> nalive_free(neg.size(), 1), nalive_cal(neg.size(), 1), nalive_tr(neg.size(), 1);
  for (size_t si = 0; si < x.stages.size(); si++) {
    // Share of the positives still alive in the trained cascade that its stage
    // passes; the sparse stage passes at least that share of its own survivors.
    size_t tr_alive = 0, tr_pass = 0;
    std::vector<int32_t> sums;
    for (size_t i = 0; i < pos.size(); i++) {
      if (alive_tr[i]) {
        tr_alive++;
        tr_pass += TrainedStagePasses(x.stages[si], pos[i]);
      }
      if (alive_cal[i]) sums.push_back(SparseStageSum(m.stages[si], pos[i]));
    }
    std::sort(sums.begin(), sums.end(), std::greater<int32_t>());
    const double share = tr_alive ? (double)tr_pass / (double)tr_alive : 1.0;
    // Every sum at or above the k-th largest passes.
    const size_t k = std::min(std::max<size_t>((size_t)std::ceil(share * (double)sums.size() - 1e-9), 1),
                              std::max<size_t>(sums.size(), 1));
    cal.thresholds[si] = sums.empty() ? free_form.stages[si].threshold : sums[k - 1] - 1;
    m.stages[si].threshold = cal.thresholds[si];
    for (size_t i = 0; i < pos.size(); i++) {
      alive_tr[i] &= TrainedStagePasses(x.stages[si], pos[i]);
      alive_free[i] &= SparseStagePasses(free_form.stages[si], pos[i]);
      alive_cal[i] &= SparseStagePasses(m.stages[si], pos[i]);
    }
    for (size_t i = 0; i < neg.size(); i++) {
      nalive_tr[i] &= TrainedStagePasses(x.stages[si], neg[i]);
      nalive_free[i] &= SparseStagePasses(free_form.stages[si], neg[i]);
      nalive_cal[i] &= SparseStagePasses(m.stages[si], neg[i]);
    }
  }
  for (size_t i = 0; i < pos.size(); i++) {
    trained_all += alive_tr[i];
    free_all += alive_free[i];
    cal_all += alive_cal[i];
  }
  int ntr = 0, nfree = 0, ncal = 0;
  for (size_t i = 0; i < neg.size(); i++) {
    ntr += nalive_tr[i];
    nfree += nalive_free[i];
    ncal += nalive_cal[i];
  }
  char line[400];
  std::snprintf(line, sizeof line,
                "%s: %zu positive, %zu negative windows; stump agreement with the trained "
                "stumps %.4f data-free, %.4f calibrated",
                name, pos.size(), neg.size(), (double)agree_free / (double)total,
                (double)agree_cal / (double)total);
  rep->lines.push_back(line);
  std::snprintf(line, sizeof line,
                "%s: positives passing every stage: trained %d, data-free %d, calibrated %d; "
                "negatives passing: trained %d, data-free %d, calibrated %d",
                name, trained_all, free_all, cal_all, ntr, nfree, ncal);
  rep->lines.push_back(line);
  return cal;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.txt\n", argv[0]);
    return 2;
  }
  Pools pools;
  int pictures = 0;
  Collect(&pools, &pictures);
  XmlCascade alt, profile;
  std::string error;
  if (!ReadHaarXml(kCascades + "haarcascade_frontalface_alt.xml", &alt, &error) ||
      !ReadHaarXml(kCascades + "haarcascade_profileface.xml", &profile, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (pools.frontal.empty() || pools.profile.empty() || pools.negative.empty()) {
    std::fprintf(stderr, "no windows: are opencv-doc and python3-skimage installed?\n");
    return 1;
  }
  Report rep;
  CalibrationFile f;
  f.cascades["haarcascade_frontalface_alt.xml"] =
      Calibrate(alt, pools.frontal, pools.negative, "frontal alt", &rep);
  // The profile cascade's positives come from a few dozen faces; its fitted
  // stages pass about as many of them as the trained ones do. The turned
  // slots' false faces that its lower thresholds let through are held back by
  // the verification's ten hits.
  f.cascades["haarcascade_profileface.xml"] =
      Calibrate(profile, pools.profile, pools.negative, "profile", &rep);
  char line[300];
  f.comments.push_back("Sparse face model calibration, written by vfd_sparse_calibrate; do not edit.");
  std::snprintf(line, sizeof line,
                "Inputs: opencv-data's haarcascade_frontalface_alt.xml and haarcascade_profileface.xml; "
                "the %d calibration pictures (not held out) of opencv-doc and python3-skimage; seed %u.",
                pictures, kSeed);
  f.comments.push_back(line);
  for (const std::string& l : rep.lines) f.comments.push_back(l);
  const std::string text = FormatCalibration(f);
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  if (!out) return 1;
  for (const std::string& l : f.comments) std::printf("%s\n", l.c_str());
  return 0;
}
