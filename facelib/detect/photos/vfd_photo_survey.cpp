// Survey of the held-out photos: every OpenCV face the detector misses and
// every box of ours on no face (and those only a judge's box confirms), with the face's size and its
// distance to the picture's edges, for finding where misses come from.
//   vfd_photo_survey <mode> [reference cache file] [calibration | fresh]
// With "calibration" it surveys the calibration part, with "fresh" the fresh
// held-out part (vfd_photo_set.h), instead of the first held-out part.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "vfd_photo_set.h"

using namespace vfdphoto;

namespace {

void WriteRects(std::ostream& o, const std::vector<cv::Rect>& v) {
  o << v.size();
  for (const cv::Rect& r : v) o << ' ' << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height;
  o << '\n';
}

std::vector<cv::Rect> ReadRects(std::istream& in) {
  size_t n = 0;
  in >> n;
  std::vector<cv::Rect> v(n);
  for (cv::Rect& r : v) in >> r.x >> r.y >> r.width >> r.height;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const int mode = argc > 1 ? atoi(argv[1]) : 8;
  const std::string cache = argc > 2 ? argv[2] : "";
  const std::string part = argc > 3 ? argv[3] : "";
  std::vector<SetImage> held;
  for (const SetImage& im : ImageSet())
    if (part == "fresh" ? im.fresh
                        : part == "calibration" ? !im.held_out && !im.fresh : im.held_out)
      held.push_back(im);
  std::vector<Judged> judged(held.size());
  std::vector<bool> have(held.size(), false);
  if (!cache.empty()) {
    std::ifstream in(cache);
    std::string name;
    while (in >> name) {
      Judged j;
      j.frontal = ReadRects(in);
      j.profile = ReadRects(in);
      j.judges = ReadRects(in);
      for (size_t i = 0; i < held.size(); i++)
        if (held[i].name == name) judged[i] = j, have[i] = true;
    }
  }
  std::vector<std::vector<Face>> ours(held.size());
  std::vector<double> seconds(held.size(), 0);
  std::vector<bool> read(held.size(), false);
  std::vector<Judge> judges(4);
  ParallelFor(held.size(), 4, [&](size_t i, int w) {
    cv::Mat img = LoadEven(held[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    read[i] = true;
    if (!have[i]) {
      judged[i] = judges[w].Run(img);
      judges[w].AddJudges(img, &judged[i]);
    }
    const auto a = std::chrono::steady_clock::now();
    ours[i] = Detect(img, 0x802, mode);
    seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  });
  if (!cache.empty()) {
    std::ofstream out(cache);
    for (size_t i = 0; i < held.size(); i++) {
      if (!read[i]) continue;
      out << held[i].name << '\n';
      WriteRects(out, judged[i].frontal);
      WriteRects(out, judged[i].profile);
      WriteRects(out, judged[i].judges);
    }
  }
  Score s;
  for (size_t i = 0; i < held.size(); i++) {
    if (!read[i]) continue;
    const std::string& name = held[i].name;
    s.Add(name, judged[i], Boxes(ours[i]));
    cv::Mat img = LoadEven(held[i].path);
    const Working k = WorkingSize(img.cols, img.rows);
    const Truth truth = TruthOf(name, judged[i]);
    for (size_t t = 0; t < truth.faces.size(); t++) {
      const cv::Rect& r = truth.faces[t];
      if (truth.Found(t, Boxes(ours[i]))) continue;
      double best = 0;
      for (const Face& f : ours[i]) best = std::max(best, IoU(f.box, r));
      const bool frontal = Overlaps(r, judged[i].frontal);
      std::printf("MISS %s %dx%d work %dx%d %s side %.0f edge l%.0f t%.0f r%.0f b%.0f best %.2f\n",
                  name.c_str(), img.cols, img.rows, k.W0, k.H0, frontal ? "frontal" : "profile",
                  r.width / k.ratio, r.x / k.ratio, r.y / k.ratio,
                  (k.W0 - (r.x + r.width) / k.ratio), (k.H0 - (r.y + r.height) / k.ratio), best);
    }
    for (const Face& f : ours[i]) {
      // Boxes that only a judge confirms are listed too, for checking by eye.
      const bool judged_only = !truth.OnFace(f.box) && !EyeCheckOf(name, f.box);
      if (!FalseBox(name, judged[i], truth, f.box) && !judged_only) continue;
      std::printf("%s %s code %d box %d,%d %d (work %d)\n",
                  FalseBox(name, judged[i], truth, f.box) ? "FALSE" : "JUDGED", name.c_str(), f.code,
                  f.box.x, f.box.y, f.box.width, (int)(f.box.width / k.ratio));
    }
  }
  // The slowest pictures (creation included, four pictures at a time).
  std::vector<size_t> order(held.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return seconds[a] > seconds[b]; });
  for (size_t i = 0; i < order.size() && i < 8; i++)
    std::printf("SLOW %s %.3f s, %zu faces\n", held[order[i]].name.c_str(), seconds[order[i]],
                ours[order[i]].size());
  std::printf("mode %d: %d pictures, %d of %d found, %d boxes, %d false; OpenCV's false %d\n", mode,
              s.pictures, s.found, s.reference, s.boxes, s.false_hits, s.opencv_false);
  return 0;
}
