// Prints the figures of the face chain on the portraits of real photos, for the
// held-out faces or apart for the training faces:
//   face_chain_figures [teacher file] [held-out|training|all|fold:k/n] [--blob <landmark blob>]
//                      [--nose <cascade>] [--mouth <cascade>] [--eye <cascade>] [--faces]
// The teacher file is the chain's portraits file unless another is given (the nose and
// mouth cascades' smaller file holds only 9 of its faces). fold:k/n takes the training
// faces of validation fold k of n (facechain::TrainingFold), to weigh a training run
// that left them out. Model files given replace the built-in ones. --faces
// prints, per face and at scales 30 and 16, where the feature detector's outer eye
// corners lose their accuracy: the still box, the eye-centre engine, the corners, and
// the corner locator alone from the teacher's eye centres (with the corners' signed
// offsets, x right and y down, and the engine's).
#include <stdio.h>
#include <string.h>
#include <math.h>

#include <string>

#include "face_chain.h"
#include "fot_models.h"

#include "ecl_eye_centre.h"
#include "vmfb_locate.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + got);
  fclose(f);
  return out;
}

double D(const float* p68, int i, int32_t x, int32_t y) { return hypot(x - p68[2 * i], y - p68[2 * i + 1]); }

// Per face: the box in IOD, the engine's eyes, the feature detector's outer corners,
// and the corner locator alone from the true eye centres, errors over the IOD.
void PrintFaces(const std::vector<const facechain::Portrait*>& set, int32_t scale) {
  printf("scale %d: photo, face, box width, eyes below the box top; errors of the engine's eyes (left, right),\n"
         "of the corners, of the corners from the true eye centres; those corners' offsets (x, y left, x, y right);\n"
         "the engine's offsets: all over the teacher's IOD\n", scale);
  for (const facechain::Portrait* p : set) {
    facechain::Box b;
    if (!facechain::StillDetectorBox(*p, scale, &b)) {
      printf("%-28s %d no box\n", p->photo.c_str(), p->face);
      continue;
    }
    const float* q = p->p68.data();
    double el[2] = {0, 0}, er[2] = {0, 0};
    for (int i = 36; i < 42; ++i) el[0] += q[2 * i] / 6, el[1] += q[2 * i + 1] / 6;
    for (int i = 42; i < 48; ++i) er[0] += q[2 * i] / 6, er[1] += q[2 * i + 1] / 6;
    std::vector<int32_t> e, f, t;
    facechain::EngineEyeCentres(*p, b, &e);
    facechain::FeaturePoints(*p, b, &f);
    const int32_t truth[8] = {int32_t(lround(el[0])), int32_t(lround(el[1])), int32_t(lround(er[0])),
                              int32_t(lround(er[1])), int32_t(lround(q[96])), int32_t(lround(q[97])),
                              int32_t(lround(q[108])), int32_t(lround(q[109]))};
    facechain::CornersFromEyeCentres(*p, b, truth, &t);
    const double iod = p->iod;
    printf("%-28s %d %.2f %.2f  %.3f %.3f  %.3f %.3f  %.3f %.3f  %+.3f %+.3f %+.3f %+.3f  engine %+.3f %+.3f %+.3f %+.3f\n", p->photo.c_str(), p->face, b.width / iod,
           ((el[1] + er[1]) / 2 - b.top) / iod, hypot(e[0] - el[0], e[1] - el[1]) / iod,
           hypot(e[2] - er[0], e[3] - er[1]) / iod, D(q, 36, f[0], f[1]) / iod, D(q, 45, f[2], f[3]) / iod,
           D(q, 36, t[0], t[1]) / iod, D(q, 45, t[2], t[3]) / iod, (t[0] - q[72]) / iod, (t[1] - q[73]) / iod,
           (t[2] - q[90]) / iod, (t[3] - q[91]) / iod, (e[0] - el[0]) / iod, (e[1] - el[1]) / iod,
           (e[2] - er[0]) / iod, (e[3] - er[1]) / iod);
  }
}

bool IsSetName(const std::string& s) {
  return s == "held-out" || s == "training" || s == "all" || s.compare(0, 5, "fold:") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string teacher = FACE_CHAIN_TEACHER_FILE, which = "held-out";
  std::vector<uint8_t> blob, nose, mouth, eye;
  bool faces = false;
  int first = 1;
  if (argc > 1 && strncmp(argv[1], "--", 2) != 0 && !IsSetName(argv[1])) teacher = argv[first++];
  for (int a = first; a < argc; ++a) {
    if (a + 1 < argc && strcmp(argv[a], "--blob") == 0) {
      blob = ReadFile(argv[++a]);
    } else if (a + 1 < argc && strcmp(argv[a], "--nose") == 0) {
      nose = ReadFile(argv[++a]);
    } else if (a + 1 < argc && strcmp(argv[a], "--mouth") == 0) {
      mouth = ReadFile(argv[++a]);
    } else if (strcmp(argv[a], "--faces") == 0) {
      faces = true;
    } else if (a + 1 < argc && strcmp(argv[a], "--eye") == 0) {
      eye = ReadFile(argv[++a]);
    } else if (IsSetName(argv[a])) {
      which = argv[a];
    } else {
      fprintf(stderr,
              "usage: %s [teacher file] [held-out|training|all|fold:k/n] [--blob f] [--nose f] [--mouth f] [--eye f] "
              "[--faces]\n",
              argv[0]);
      return 2;
    }
  }
  int32_t fold = -1, folds = 0;
  if (which.compare(0, 5, "fold:") == 0 &&
      (sscanf(which.c_str() + 5, "%d/%d", &fold, &folds) != 2 || folds < 2 || fold < 0 || fold >= folds)) {
    fprintf(stderr, "%s: a fold is k/n with 0 <= k < n, n >= 2\n", which.c_str());
    return 2;
  }
  if (!blob.empty()) fotSetModelBlobForTesting(blob.data(), uint32_t(blob.size()));
  if (!nose.empty() || !mouth.empty())
    vmfbSetNoseMouthModelsForTesting(nose.empty() ? nullptr : nose.data(), mouth.empty() ? nullptr : mouth.data());
  if (!eye.empty()) eclSetEyeCascadeForTesting(eye.data());
  std::vector<facechain::Portrait> portraits;
  if (!facechain::LoadPortraits(teacher, &portraits)) {
    fprintf(stderr, "cannot read the portraits of %s\n", teacher.c_str());
    return 1;
  }
  std::vector<const facechain::Portrait*> set;
  for (const facechain::Portrait& p : portraits) {
    const bool in = fold >= 0 ? p.training && facechain::TrainingFold(p.photo, p.face, folds) == fold
                              : which == "all" || (which == "training") == p.training;
    if (in) set.push_back(&p);
  }
  printf("%s faces: %zu of %zu (%s)\n", which.c_str(), set.size(), portraits.size(), teacher.c_str());
  if (faces) {
    PrintFaces(set, 30);
    PrintFaces(set, 16);
    return 0;
  }
  facechain::PrintFigures(set);
  return 0;
}
