/*
 * Cuts a fixed-size portrait around each annotated photo face, runs the face detectors and
 * landmark engines on it and scores their points against the 68-point teacher. LoadPortraits
 * prepares the portraits, a box function picks the detected face that matches the teacher's, and a
 * points function turns that box into interleaved x, y words. The scoring functions divide
 * distances by the portrait's iod, so faces of different size can be pooled into medians.
 * PrintFigures ties the steps together through Measure closures, which Row applies to each
 * portrait. A portrait's image holds pointers into its own nv21 buffer, so the portrait must
 * outlive the calls that read it.
 */
#include "face_chain.h"

#include <math.h>
#include <stdio.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fot_search.h"
#include "synth_face_renderer.h"
#include "teacher_layouts.h"
#include "vfd_api.h"
#include "vft_api.h"

namespace facechain {
namespace {

struct P2 {
  double x, y;
};

// Both ends of the range are included: 36 to 41 sums six points and divides by 6. With from equal
// to to it returns that single point, which callers use to read one teacher point as a P2.
P2 Mean68(const std::array<float, 136>& p, int from, int to) {
  P2 m{0, 0};
  for (int i = from; i <= to; ++i) m.x += p[2 * i], m.y += p[2 * i + 1];
  return P2{m.x / (to - from + 1), m.y / (to - from + 1)};
}

double Dist(P2 a, P2 b) { return hypot(a.x - b.x, a.y - b.y); }

// Points are stored as x, y pairs, so point 25 sits in words 50 and 51. There is no bounds check;
// the caller must know that the layout holds point i.
P2 At(const std::vector<int32_t>& v, int i) { return P2{double(v[2 * i]), double(v[2 * i + 1])}; }

// The list must not be empty, since the sum is divided by its length.
P2 MeanOf(const std::vector<int32_t>& v, std::initializer_list<int> idx) {
  P2 m{0, 0};
  for (int i : idx) m.x += v[2 * i], m.y += v[2 * i + 1];
  return P2{m.x / double(idx.size()), m.y / double(idx.size())};
}

// Teacher references: eye centres (means of 36-41, 42-47), mouth corners 48 and 54,
// nose the middle of the wings 31 and 35.
struct Reference {
  P2 eyeL, eyeR, mouthL, mouthR, nose;
};
// The nose is read straight from the flat array: words 62 and 63 are x and y of point 31, words 70
// and 71 those of point 35.
Reference RefOf(const Portrait& p) {
  return Reference{Mean68(p.p68, 36, 41), Mean68(p.p68, 42, 47), Mean68(p.p68, 48, 48), Mean68(p.p68, 54, 54),
                   P2{(p.p68[62] + p.p68[70]) / 2.0, (p.p68[63] + p.p68[71]) / 2.0}};
}

// Fills just the eye and mouth errors; mean and nose keep their -1 defaults until a caller sets
// them. Left is compared with left and right with right, so swapped sides show up as a large
// error. Distances are averaged rather than positions, so opposite shifts of the two points do not
// cancel.
Errors Parts(const Portrait& p, P2 eyeL, P2 eyeR, P2 mouthL, P2 mouthR) {
  const Reference r = RefOf(p);
  Errors e;
  e.eye = (Dist(eyeL, r.eyeL) + Dist(eyeR, r.eyeR)) / 2 / p.iod;
  e.mouth = (Dist(mouthL, r.mouthL) + Dist(mouthR, r.mouthR)) / 2 / p.iod;
  return e;
}

// Converts BGR to NV21 by way of I420, which has the same luma plane but stores U and V as two
// separate planes. Width and height must be even for the 4:2:0 conversion.
struct Nv21Frame {
  explicit Nv21Frame(const cv::Mat& bgr) {
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const int w = bgr.cols, h = bgr.rows;
    // For a 400 x 400 portrait ys is 160000 and cs 40000: U starts at byte 160000 of the I420
    // data, V at 200000, and the whole frame takes 240000 bytes.
    const size_t ys = size_t(w) * h, cs = ys / 4;
    const uint8_t* s = i420.ptr<uint8_t>();
    bytes.assign(s, s + ys + 2 * cs);
    for (size_t i = 0; i < cs; ++i) {
      bytes[ys + 2 * i] = s[ys + cs + i];  // V first
      bytes[ys + 2 * i + 1] = s[ys + i];
    }
  }
  std::vector<uint8_t> bytes;
};

// The planes point into p.nv21, so this has to run again whenever that buffer is replaced or
// reallocated. A copied Portrait keeps pointers to the buffer of the one it was copied from.
void Bind(Portrait& p) {
  VSVL_OFFSCREEN& o = p.image;
  o = VSVL_OFFSCREEN{};
  o.u32PixelFormat = 0x802;
  o.i32Width = o.i32Height = kPortraitSide;
  o.ppu8Plane[0] = p.nv21.data();
  o.ppu8Plane[1] = p.nv21.data() + size_t(kPortraitSide) * kPortraitSide;
  // One pitch serves both planes: a chroma row holds 200 V, U pairs, which is again 400 bytes.
  o.pi32Pitch[0] = o.pi32Pitch[1] = kPortraitSide;
}

// The training list is matched on this name alone, so photos of the same name in different
// directories are treated as one.
std::string BaseName(const std::string& path) {
  const size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// The detected face nearest the teacher's: its centre within half the teacher
// box's side of the teacher box's centre.
}  // namespace

// When no face qualifies, *box is left as it was and the result is false. Each entry is read as
// four consecutive words, so stride must be at least 4.
bool NearestFace(const Portrait& p, const int32_t* ltrb, int32_t count, int32_t stride, Box* box) {
  float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
  for (int i = 0; i < 68; ++i) {
    l = std::min(l, p.p68[2 * i]), r = std::max(r, p.p68[2 * i]);
    t = std::min(t, p.p68[2 * i + 1]), b = std::max(b, p.p68[2 * i + 1]);
  }
  // The reference box is the extent of the 68 points in portrait pixels, not the annotation's box,
  // and its side is the longer of the two extents.
  const double cx = (l + r) / 2, cy = (t + b) / 2, side = std::max(r - l, b - t);
  // Starting at the largest distance allowed lets one comparison do both jobs: reject far faces
  // and keep the nearest. On a tie the earlier face stays.
  double best = 0.5 * side;
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t* q = ltrb + size_t(i) * stride;
    const double d = hypot((q[0] + q[2]) / 2.0 - cx, (q[1] + q[3]) / 2.0 - cy);
    const double w = q[2] - q[0];
    // The width test drops boxes that are centred well but have the wrong size. With a side of
    // 100, the centre must lie less than 50 pixels away and the width must be between 50 and 250,
    // both ends excluded.
    if (d < best && w > 0.5 * side && w < 2.5 * side) {
      best = d;
      *box = Box{q[0], q[1], q[2] - q[0], q[3] - q[1]};
      found = true;
    }
  }
  return found;
}

namespace {

// The order matters as well as the names: TrainingFold derives the fold from the position, so
// inserting or moving an entry shifts the photos after it to other folds.
const char* const kTraining[] = {"12.jpg", "227943776_1.jpg", "face_swapped.jpg", "2.jpg",
                                 "2008_001009.jpg", "2008_001322.jpg", "2007_007763.jpg",
                                 "2008_002079.jpg", "2008_002470.jpg", "2008_004176.jpg",
                                 "2008_007676.jpg"};

}  // namespace

// For a listed photo the face index plays no part: all its faces teach.
bool IsTrainingFace(const std::string& photo, int32_t face) {
  for (const char* t : kTraining)
    if (photo == t) return true;
  // The group photo: odd faces teach, even faces are held out.
  return photo == "bald_guys.jpg" && face % 2 == 1;
}

// Rejecting folds below 1 first keeps the remainders below from dividing by zero. With three
// folds, "2.jpg" at position 3 falls in fold 0, and face 5 of the group photo gives 5 / 2 + 1 = 3,
// also fold 0.
int32_t TrainingFold(const std::string& photo, int32_t face, int32_t folds) {
  if (folds < 1 || !IsTrainingFace(photo, face)) return -1;
  for (int32_t i = 0; i < int32_t(sizeof kTraining / sizeof kTraining[0]); ++i)
    if (photo == kTraining[i]) return i % folds;
  // Shifted by one so that three folds hold 8, 7 and 7 of the 22 training faces.
  return (face / 2 + 1) % folds;
}

// Appends to *out without clearing it. If a photo cannot be read, the portraits added so far stay
// in *out with their images not yet bound, so the contents are usable only after a true result.
bool LoadPortraits(const std::string& teacherFile, std::vector<Portrait>* out) {
  const std::vector<synthface::TeacherFace> faces = synthface::ReadTeacherFaces(teacherFile);
  if (faces.empty()) return false;
  std::string lastPath;
  cv::Mat photo;
  for (const synthface::TeacherFace& t : faces) {
    Portrait p;
    p.photo = BaseName(t.image);
    p.face = t.face;
    p.training = IsTrainingFace(p.photo, p.face);
    p.p68 = t.points68;
    // Measured in photo pixels, before the points are moved into the portrait. Small faces are
    // skipped ahead of the read, so a photo with nothing but small faces is not opened.
    const double iod = Dist(Mean68(p.p68, 36, 41), Mean68(p.p68, 42, 47));
    if (iod < kMinIod) continue;
    // Keeps just the last photo decoded, which saves reads when the annotation lists a photo's
    // faces one after another.
    if (t.image != lastPath) photo = cv::imread(t.image, cv::IMREAD_COLOR), lastPath = t.image;
    if (photo.empty()) return false;
    const double side = 3.0 * std::max(t.box[2] - t.box[0], t.box[3] - t.box[1]);
    const double cx = (t.box[0] + t.box[2]) / 2.0, cy = (t.box[1] + t.box[3]) / 2.0;
    // A teacher box with a longer side of 100 gives a square of 300 and k = 1.333, an enlargement;
    // one of 200 gives 600 and k = 0.667, a reduction.
    const double k = kPortraitSide / side;
    // Portrait pixel (u, v) shows photo pixel ((u / k) + x0, (v / k) + y0).
    const double x0 = cx - side / 2, y0 = cy - side / 2;
    // The matrix maps photo to portrait, u = k * (x - x0), and warpAffine inverts it itself. The
    // box centre lands at (200, 200). The loop below applies the same mapping to the teacher's
    // points; the two must change together or the points drift off the face.
    cv::Mat m = (cv::Mat_<double>(2, 3) << k, 0, -k * x0, 0, k, -k * y0);
    cv::Mat bgr;
    cv::warpAffine(photo, bgr, m, cv::Size(kPortraitSide, kPortraitSide), k < 1 ? cv::INTER_AREA : cv::INTER_CUBIC,
                   cv::BORDER_REPLICATE);
    for (int i = 0; i < 68; ++i) {
      p.p68[2 * i] = float(k * (p.p68[2 * i] - x0));
      p.p68[2 * i + 1] = float(k * (p.p68[2 * i + 1] - y0));
    }
    // The distance scales with k like the points, so later errors are ratios within the portrait.
    // It can therefore be smaller than kMinIod when the face was reduced.
    p.iod = float(iod * k);
    p.nv21 = Nv21Frame(bgr).bytes;
    out->push_back(std::move(p));
  }
  // Binding waits until the vector has stopped growing, so the plane pointers refer to the buffers
  // of the portraits as finally stored.
  for (Portrait& p : *out) Bind(p);
  return true;
}

// Creates and destroys an engine for each call, so no state carries over from one portrait to the
// next. The release runs on failure too, as ok just records the outcome.
bool StillDetectorBox(const Portrait& p, int32_t scale, Box* box) {
  void* engine = nullptr;
  FDRect rects[32];
  int32_t codes[32];
  // The result points at the two local arrays, which have the 32 entries also given to the engine
  // at its start. Enlarge all three together.
  FaceDetectResult r{rects, 0, codes};
  VSVL_OFFSCREEN img = p.image;
  bool ok = VFD_InitialFaceEngine(nullptr, &engine, 8, scale, 32) == 0 &&
            VFD_StillImageFaceDetection(nullptr, engine, &img, &r, nullptr, nullptr) == 0;
  VFD_UninitialFaceEngine(nullptr, engine);
  // Passing the address of the first left with a stride of 4 relies on FDRect being four 32-bit
  // words in the order left, top, right, bottom.
  return ok && NearestFace(p, &rects[0].left, r.count, 4, box);
}

// Feeds the same still image eight times and uses the faces reported after the last pass. An error
// in any pass ends the loop and fails the portrait.
bool TrackerBox(const Portrait& p, Box* box) {
  TrackResult result{};
  TrackEngine* h = nullptr;
  if (VFT_InitialFaceEngine(nullptr, &p.image, &result, &h, 7, 12, 8) != 0) return false;
  VFT_SetTrackingFrameNumber(h, 5);
  bool ok = true;
  for (int i = 0; i < 8 && ok; ++i)
    ok = VFT_FaceFeatureDetect(nullptr, h, &p.image, &result, 7, nullptr, nullptr, nullptr, nullptr) == 0;
  // The box is copied out before the engine is shut down, because the shutdown call is handed the
  // result as well.
  ok = ok && NearestFace(p, &result.rects[0].left, result.count, 4, box);
  VFT_UninitialFaceEngine(nullptr, &h, &result);
  return ok;
}

// Returns false without touching *points if no handle can be made. After a failed search the
// vector still has its usual size, so the return value, not the size, tells whether the points
// count.
bool SearchPoints(const Portrait& p, const Box& box, int32_t model, std::vector<int32_t>* points) {
  FotHandle* h = fot_create(nullptr);
  if (!h) return false;
  const FotFrame frame{p.image.u32PixelFormat, p.image.ppu8Plane[0], p.image.i32Width, p.image.i32Height,
                       p.image.pi32Pitch[0]};
  FotFaceBox b{box.left, box.top, box.width, box.height};
  int32_t code = 1;
  const FotFaceList faces{&b, 1, &code};
  // The buffer has room for 39 points whichever model is asked for and is cut to 20 words
  // afterwards for the 10-point model.
  points->assign(2 * 39, 0);
  int32_t r = fot_search(nullptr, h, &frame, &faces, 0, model, points->data());
  // The second step runs only if the first succeeded, and receives the same buffer, now holding
  // the first step's points.
  if (r == 0) r = fot_search(nullptr, h, &frame, &faces, 2, model, points->data());
  fot_release(nullptr, &h);
  points->resize(model ? 78 : 20);
  return r == 0;
}



// Eye centres and mouth corners as given, the mean distance of the n points from
// the teacher's points in the same layout, and the middle of the nose wings a, b.
static Errors OfLayout(const std::vector<int32_t>& pts, const Portrait& p, P2 eyeL, P2 eyeR, P2 mouthL, P2 mouthR,
                const float* truth, int n, int a, int b) {
  Errors e = Parts(p, eyeL, eyeR, mouthL, mouthR);
  double s = 0;
  // pts and truth must both hold n points in the same order, since they are compared index by
  // index.
  for (int i = 0; i < n; ++i) s += Dist(At(pts, i), P2{truth[2 * i], truth[2 * i + 1]});
  e.mean = s / n / p.iod;
  e.nose = Dist(MeanOf(pts, {a, b}), RefOf(p).nose) / p.iod;
  return e;
}

// Each eye centre is the mean of eight points, compared with the teacher's six-point mean, while
// the mean error uses the teacher's points mapped into the 39-point layout.
Errors Of39(const std::vector<int32_t>& pts, const Portrait& p) {
  const synthface::Shape39 t = synthface::Map68To39(p.p68);
  return OfLayout(pts, p, MeanOf(pts, {7, 8, 9, 10, 11, 12, 13, 14}), MeanOf(pts, {15, 16, 17, 18, 19, 20, 21, 22}),
                  At(pts, 25), At(pts, 29), t.data(), 39, 23, 24);
}

// An eye centre here is the midpoint of two points. The mouth corners are 6 and 8, because 7 and 9
// are the middles of the lips.
Errors Of10(const std::vector<int32_t>& pts, const Portrait& p) {
  const synthface::Shape10 t = synthface::To10(synthface::Map68To39(p.p68));
  return OfLayout(pts, p, MeanOf(pts, {0, 1}), MeanOf(pts, {2, 3}), At(pts, 6), At(pts, 8), t.data(), 10, 4, 5);
}

namespace {

// Overlap (intersection over union) of a polygon with the teacher's ring 48-59,
// both drawn into masks at four times the portrait's resolution.
double RingOverlap(const std::vector<P2>& poly, const Portrait& p) {
  std::vector<cv::Point> ours, teacher;
  // Scaling by four before rounding keeps positions to a quarter of a pixel: x = 100.3 becomes 401
  // instead of being rounded to 100.
  for (const P2& q : poly) ours.emplace_back(int(lround(4 * q.x)), int(lround(4 * q.y)));
  for (int i = 48; i <= 59; ++i) teacher.emplace_back(int(lround(4 * p.p68[2 * i])), int(lround(4 * p.p68[2 * i + 1])));
  cv::Mat a = cv::Mat::zeros(4 * kPortraitSide, 4 * kPortraitSide, CV_8U), b = a.clone();
  cv::fillPoly(a, std::vector<std::vector<cv::Point>>{ours}, 255);
  cv::fillPoly(b, std::vector<std::vector<cv::Point>>{teacher}, 255);
  cv::Mat i, u;
  cv::bitwise_and(a, b, i);
  cv::bitwise_or(a, b, u);
  const double un = cv::countNonZero(u);
  // Identical rings give 1 and disjoint ones 0. The test covers an empty union, for instance when
  // both polygons fall outside the masks.
  return un > 0 ? cv::countNonZero(i) / un : 0;
}

// Lip measures of a ring of points `ours` that stand for the teacher's `teacher`
// points; upper and lower list positions in those rings, upperMid and lowerMid the
// positions of the lips' middle points.
LipErrors Lips(const std::vector<int32_t>& pts, const Portrait& p, const std::vector<int>& ours,
               const std::vector<int>& teacher, const std::vector<int>& upper, const std::vector<int>& lower,
               int upperMid, int lowerMid) {
  // ours and teacher run in parallel and need the same length. upper, lower, upperMid and lowerMid
  // are positions in those lists, not point numbers: with the 39-point lists, position 2 means
  // point 27 against teacher point 51.
  LipErrors e;
  std::vector<double> d;
  std::vector<P2> poly;
  for (size_t i = 0; i < ours.size(); ++i) {
    poly.push_back(At(pts, ours[i]));
    d.push_back(Dist(poly.back(), Mean68(p.p68, teacher[i], teacher[i])) / p.iod);
    e.ring += d.back() / double(ours.size());
  }
  for (int i : upper) e.upper += d[size_t(i)] / double(upper.size());
  for (int i : lower) e.lower += d[size_t(i)] / double(lower.size());
  // The sign is kept so that a lip placed too high or too low on most faces shows in the median. A
  // point at y = 210 against the teacher's 207 with an iod of 60 gives +0.05.
  e.upperDy = (poly[size_t(upperMid)].y - p.p68[2 * teacher[size_t(upperMid)] + 1]) / p.iod;
  e.lowerDy = (poly[size_t(lowerMid)].y - p.p68[2 * teacher[size_t(lowerMid)] + 1]) / p.iod;
  e.overlap = RingOverlap(poly, p);
  return e;
}

}  // namespace

// Positions 0 and 4 are the mouth corners; they count towards the ring but belong to neither lip.
LipErrors LipsOf39(const std::vector<int32_t>& pts, const Portrait& p) {
  return Lips(pts, p, {25, 26, 27, 28, 29, 30, 31, 32}, {48, 50, 51, 52, 54, 56, 57, 58}, {1, 2, 3}, {5, 6, 7}, 2, 6);
}

// With one point per lip, the upper and lower errors are the plain distances of the two middle
// points.
LipErrors LipsOf10(const std::vector<int32_t>& pts, const Portrait& p) {
  return Lips(pts, p, {6, 7, 8, 9}, {48, 51, 54, 57}, {1}, {3}, 1, 3);
}

// Reads as far as point 85, so the outline has to be the 95-point one; PrintFigures checks the
// size before calling.
LipErrors LipsOfOutline95(const std::vector<int32_t>& o, const Portrait& p) {
  return Lips(o, p, {75, 77, 78, 79, 81, 83, 84, 85}, {48, 50, 51, 52, 54, 56, 57, 58}, {1, 2, 3}, {5, 6, 7}, 2, 6);
}

// Joining fewer of the teacher's points by straight edges changes the area even if each point is
// perfect, so this shows the overlap lost to the layout itself.
double TeacherRingOverlap(const Portrait& p, const std::vector<int>& teacher) {
  std::vector<P2> poly;
  for (int i : teacher) poly.push_back(Mean68(p.p68, i, i));
  return RingOverlap(poly, p);
}

std::string FormatLips(const std::vector<LipErrors>& e) {
  // An even count averages the two middle values: 0.1, 0.2, 0.4, 0.8 gives 0.3. An empty set gives
  // 0, so the face count at the start of the line must be read with the figures.
  auto median = [&](double LipErrors::*f) {
    std::vector<double> v;
    for (const LipErrors& x : e) v.push_back(x.*f);
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  char b[200];
  snprintf(b, sizeof b, "%2zu faces  upper %.3f  lower %.3f  ring %.3f  upper dy %+.3f  lower dy %+.3f  overlap %.2f",
           e.size(), median(&LipErrors::upper), median(&LipErrors::lower), median(&LipErrors::ring),
           median(&LipErrors::upperDy), median(&LipErrors::lowerDy), median(&LipErrors::overlap));
  return b;
}

Errors OfFeature4(const std::vector<int32_t>& pts, const Portrait& p) {
  Errors e = Parts(p, At(pts, 0), At(pts, 1), At(pts, 2), At(pts, 3));
  // The fifth point is optional: 10 words carry a nose, while a 4-point outline has 8 and leaves
  // the nose at -1.
  if (pts.size() >= 10) e.nose = Dist(At(pts, 4), RefOf(p).nose) / p.iod;
  return e;
}

Errors OfFeature4Corners(const std::vector<int32_t>& pts, const Portrait& p) {
  Errors e = OfFeature4(pts, p);
  // Replaces just the eye figure, which OfFeature4 had measured against the eye centres; mouth and
  // nose stay as computed there.
  e.eye = (Dist(At(pts, 0), Mean68(p.p68, 36, 36)) + Dist(At(pts, 1), Mean68(p.p68, 45, 45))) / 2 / p.iod;
  return e;
}

Errors OfOutline(const std::vector<int32_t>& o, const Portrait& p) {
  // The layout is recognised from the number of points alone, so 190 words select the 95-point
  // branch.
  const size_t n = o.size() / 2;
  if (n == 95)
    return Parts(p, MeanOf(o, {39, 41, 42, 43, 45, 47, 48, 49}), MeanOf(o, {51, 53, 54, 55, 57, 59, 60, 61}),
                 At(o, 75), At(o, 81));
  if (n == 16) return Parts(p, MeanOf(o, {0, 3}), MeanOf(o, {4, 7}), At(o, 8), At(o, 10));
  if (n == 4) return OfFeature4(o, p);
  // An unknown layout scores 9 inter-ocular distances instead of being dropped, so it worsens the
  // figures visibly.
  return Errors{9, 9, 9, -1};
}

// e holds just the faces that gave points, while tried counts those that failed too. Medians come
// from the former and the share is taken over the latter: 10 tried, 8 found and 6 within the limit
// give 0.60.
Summary Summarise(const std::vector<Errors>& e, int32_t tried) {
  Summary s;
  s.faces = tried;
  s.found = int32_t(e.size());
  if (e.empty()) return s;
  auto median = [&](double Errors::*f) {
    std::vector<double> v;
    for (const Errors& x : e) v.push_back(x.*f);
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  s.mean = median(&Errors::mean);
  s.eye = median(&Errors::eye);
  s.mouth = median(&Errors::mouth);
  s.nose = median(&Errors::nose);
  int32_t good = 0;
  // The lower bound keeps the -1 of layouts without a mean error from passing as a very good face.
  for (const Errors& x : e) good += x.mean >= 0 && x.mean <= 0.10;
  // Faces without a box or points count as failures of the share.
  s.shareMean010 = tried ? double(good) / tried : 0;
  return s;
}

std::string Format(const Summary& s) {
  char b[200];
  snprintf(b, sizeof b, "%2d/%2d faces  mean %.3f  eyes %.3f  mouth %.3f  nose %.3f  share(mean<=0.10) %.2f",
           s.found, s.faces, s.mean, s.eye, s.mouth, s.nose, s.shareMean010);
  return b;
}

namespace {

// CPU time is summed over all threads of the process, so it can exceed the elapsed time, and
// waiting does not count.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

using Measure = std::function<bool(const Portrait&, Errors*)>;

// A face whose measure fails is missing from the medians but still counted as tried, so compare
// the found count along with the medians of two rows.
void Row(const char* name, const std::vector<const Portrait*>& set, const Measure& m) {
  std::vector<Errors> all;
  for (const Portrait* p : set) {
    Errors e;
    if (m(*p, &e)) all.push_back(e);
  }
  printf("%-46s %s\n", name, Format(Summarise(all, int32_t(set.size()))).c_str());
}

// A source of 0 selects the tracker; another value is the still detector's scale. The closure
// captures by value because it is used after this function has returned.
Measure Search(int32_t source, int32_t model) {
  return [=](const Portrait& p, Errors* e) {
    Box b;
    std::vector<int32_t> pts;
    if (!(source ? StillDetectorBox(p, source, &b) : TrackerBox(p, &b)) || !SearchPoints(p, b, model, &pts))
      return false;
    *e = model ? Of39(pts, p) : Of10(pts, p);
    return true;
  };
}

Measure Feature(int32_t scale, bool corners = false) {
  return [=](const Portrait& p, Errors* e) {
    Box b;
    std::vector<int32_t> pts;
    if (!StillDetectorBox(p, scale, &b) || !FeaturePoints(p, b, &pts)) return false;
    *e = corners ? OfFeature4Corners(pts, p) : OfFeature4(pts, p);
    return true;
  };
}

// Sets the eye error alone. The row's mouth figure of 0.000 is therefore the default of Errors,
// not a measurement, and mean and nose print as -1.
Measure Engine(int32_t scale) {
  return [=](const Portrait& p, Errors* e) {
    Box b;
    std::vector<int32_t> pts;
    if (!StillDetectorBox(p, scale, &b) || !EngineEyeCentres(p, b, &pts)) return false;
    const Reference r = RefOf(p);
    e->eye = (Dist(At(pts, 0), r.eyeL) + Dist(At(pts, 1), r.eyeR)) / 2 / p.iod;
    return true;
  };
}

// A captureScale of 0 passes a null box, which leaves the detection to the reset; otherwise the
// still detector's box is supplied, and a face without one fails.
Measure Reset(uint32_t model, int32_t captureScale) {
  return [=](const Portrait& p, Errors* e) {
    Box b;
    if (captureScale && !StillDetectorBox(p, captureScale, &b)) return false;
    std::vector<int32_t> o;
    if (!ResetOutline(p, model, captureScale ? &b : nullptr, &o)) return false;
    *e = OfOutline(o, p);
    return true;
  };
}

}  // namespace

// rounds must be positive, as the total is divided by rounds times the number of faces.
double SearchSecondsPerFace(const std::vector<std::pair<const Portrait*, Box>>& faces, int32_t model, int32_t rounds) {
  FotHandle* h = fot_create(nullptr);
  if (!h || faces.empty()) return 0;
  int32_t out[78];
  // The clock starts after the handle exists and stops before its release, so the figure covers
  // the searches alone. A failed first step skips the refinement but still counts as a face.
  const double t0 = CpuSeconds();
  for (int32_t r = 0; r < rounds; ++r) {
    for (const auto& f : faces) {
      const Portrait& p = *f.first;
      const FotFrame frame{p.image.u32PixelFormat, p.image.ppu8Plane[0], p.image.i32Width, p.image.i32Height,
                           p.image.pi32Pitch[0]};
      FotFaceBox b{f.second.left, f.second.top, f.second.width, f.second.height};
      int32_t code = 1;
      const FotFaceList list{&b, 1, &code};
      if (fot_search(nullptr, h, &frame, &list, 0, model, out) == 0) fot_search(nullptr, h, &frame, &list, 2, model, out);
    }
  }
  const double s = CpuSeconds() - t0;
  fot_release(nullptr, &h);
  return s / (double(rounds) * double(faces.size()));
}

void PrintFigures(const std::vector<const Portrait*>& set) {
  printf("medians over faces, in units of the teacher's inter-ocular distance; share: faces with a mean\n"
         "error of at most 0.10 among all faces tried (a face without box or points counts against it)\n");
  Row("fot_search 39 points, still box scale 30", set, Search(30, 1));
  Row("fot_search 39 points, still box scale 16", set, Search(16, 1));
  Row("fot_search 39 points, tracker box", set, Search(0, 1));
  Row("fot_search 10 points, still box scale 30", set, Search(30, 0));
  Row("fot_search 10 points, still box scale 16", set, Search(16, 0));
  Row("fot_search 10 points, tracker box", set, Search(0, 0));
  for (const int32_t model : {1, 0})
    for (const int32_t source : {30, 16, 0}) {
      std::vector<LipErrors> lips;
      for (const Portrait* p : set) {
        Box b;
        std::vector<int32_t> pts;
        // Faces without a box or points are left out here, so the count printed on a lips line is
        // that of the faces measured, not tried.
        if ((source ? StillDetectorBox(*p, source, &b) : TrackerBox(*p, &b)) && SearchPoints(*p, b, model, &pts))
          lips.push_back(model ? LipsOf39(pts, *p) : LipsOf10(pts, *p));
      }
      char name[64];
      snprintf(name, sizeof name, "lips, %s points, %s", model ? "39" : "10",
               source == 30 ? "still box scale 30" : source == 16 ? "still box scale 16" : "tracker box");
      printf("%-46s %s\n", name, FormatLips(lips).c_str());
    }
  {
    std::vector<LipErrors> lips;
    for (const Portrait* p : set) {
      std::vector<int32_t> o;
      // The size check protects LipsOfOutline95, which indexes fixed points without testing the
      // length.
      if (ResetOutline(*p, 0x100380, nullptr, &o) && o.size() == 2 * 95) lips.push_back(LipsOfOutline95(o, *p));
    }
    printf("%-46s %s\n", "lips, reset 0x100380, outline 75, 77-79, 81, 83-85", FormatLips(lips).c_str());
  }
  for (const bool eight : {true, false}) {
    std::vector<double> v;
    for (const Portrait* p : set)
      v.push_back(TeacherRingOverlap(*p, eight ? std::vector<int>{48, 50, 51, 52, 54, 56, 57, 58}
                                               : std::vector<int>{48, 51, 54, 57}));
    std::sort(v.begin(), v.end());
    printf("lips, the teacher's own %s points: ring overlap %.2f (the most the layout can reach)\n",
           eight ? "8 (39-point layout)" : "4 (10-point layout)", v.empty() ? 0.0 : v[v.size() / 2]);
  }
  Row("VMFB_FeatureDetect, still box scale 30", set, Feature(30));
  Row("VMFB_FeatureDetect, still box scale 16", set, Feature(16));
  Row("VMFB_FeatureDetect, scale 30, outer corners", set, Feature(30, true));
  Row("VMFB_FeatureDetect, scale 16, outer corners", set, Feature(16, true));
  Row("eye-centre engine, still box scale 30", set, Engine(30));
  Row("eye-centre engine, still box scale 16", set, Engine(16));
  Row("reset 0x100380 (95-point outline), own detection", set, Reset(0x100380, 0));
  Row("reset 0x100381 (16-point outline), own detection", set, Reset(0x100381, 0));
  Row("reset 0x100381, capture box (still, scale 30)", set, Reset(0x100381, 30));
  Row("reset 0x101381, capture box (still, scale 30)", set, Reset(0x101381, 30));
  Row("reset 0x100383 (4-point outline), own detection", set, Reset(0x100383, 0));
  // The boxes are found before any timing starts, so that detection is not charged to the search
  // or to the feature detector. Faces without a box are left out of the timings.
  std::vector<std::pair<const Portrait*, Box>> boxes;
  for (const Portrait* p : set) {
    Box b;
    if (StillDetectorBox(*p, 16, &b)) boxes.push_back({p, b});
  }
  printf("fot_search detect + refine, handle kept: %.3f ms (39 points), %.3f ms (10 points) of CPU per face\n",
         1e3 * SearchSecondsPerFace(boxes, 1, 5), 1e3 * SearchSecondsPerFace(boxes, 0, 5));
  std::vector<int32_t> pts;
  double t0 = CpuSeconds();
  for (const auto& b : boxes) FeaturePoints(*b.first, b.second, &pts);
  const double feature = boxes.empty() ? 0 : (CpuSeconds() - t0) / double(boxes.size());
  t0 = CpuSeconds();
  // Handle creation is timed apart because the search figure above leaves it out. It is averaged
  // over 20 rounds, and the factor 1e3 turns seconds into milliseconds.
  for (int i = 0; i < 20; ++i) {
    FotHandle* h = fot_create(nullptr);
    fot_release(nullptr, &h);
  }
  printf("VMFB_FeatureDetect: %.3f ms of CPU per face; fot_create + fot_release: %.3f ms of CPU\n", 1e3 * feature,
         1e3 * (CpuSeconds() - t0) / 20);
}

}  // namespace facechain
