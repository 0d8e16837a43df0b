// Build-time tool: trains the landmark models on varied synthetic faces and
// writes the model blob the library embeds.
//   fot_train <blob.bin> [samples] [first-seed] [ridge] [teacher-file]
// The training faces of the teacher file (facechain::IsTrainingFace) join the
// synthetic ones, and the start boxes are drawn from the boxes the still detector
// (scales 30 and 16) and the tracker hand over for them.
//   fot_train <blob.bin> yaw
// refits only the yaw weights of an existing blob.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fot_models.h"
#include "face_chain.h"
#include "fot_trainer.h"
#include "teacher_layouts.h"

namespace {

// Refits the yaw weights of an existing blob and writes it again.
int RefitYaw(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 1;
  std::vector<uint8_t> blob;
  uint8_t buf[65536];
  for (size_t got; (got = fread(buf, 1, sizeof(buf), f)) > 0;) blob.insert(blob.end(), buf, buf + got);
  fclose(f);
  FotModelSet set;
  if (fotParseModelBlob(blob.data(), uint32_t(blob.size()), &set) != 0) return 1;
  // Copies every table except yaw unchanged from the parsed blob, since EncodeModelBlob writes a
  // whole blob and a table left out here would not be carried over.
  fotmodel::ModelValues m;
  m.start39.assign(set.start39, set.start39 + FOT_MODEL_START39_COUNT);
  m.follow39.assign(set.follow39, set.follow39 + FOT_MODEL_FOLLOW39_COUNT);
  m.set10.assign(set.set10, set.set10 + FOT_MODEL_SET10_COUNT);
  m.set5.assign(set.set5, set.set5 + FOT_MODEL_SET5_COUNT);
  m.score39.assign(set.score39, set.score39 + FOT_MODEL_SCORE39_COUNT);
  m.score10.assign(set.score10, set.score10 + FOT_MODEL_SCORE10_COUNT);
  m.yaw = fottrain::FitYawWeights(4000, 1 + 404);
  uint32_t checksum = 0;
  const std::vector<uint8_t> out = fotmodel::EncodeModelBlob(m, &checksum);
  // The file is reopened for writing only after parsing, fitting and encoding are done, so a blob
  // that does not parse is left as it was.
  f = fopen(path, "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) return 1;
  printf("checksum 0x%08x\n", checksum);
  return 0;
}

}  // namespace

// Training, report and held-out comparison all come before the output is opened, so a teacher file
// that cannot be read ends the run with the old blob intact.
int main(int argc, char** argv) {
  // Must come before the positional options, or "yaw" would be taken as the sample count and atoi
  // would turn it into 0.
  if (argc == 3 && strcmp(argv[2], "yaw") == 0) return RefitYaw(argv[1]);
  if (argc < 2 || argc > 6) {
    fprintf(stderr, "usage: %s <blob.bin> [samples] [first-seed] [ridge] [teacher-file]\n", argv[0]);
    return 2;
  }
  fottrain::TrainOptions o;
  // The options are positional: naming a teacher file means giving samples, first seed and ridge
  // too.
  if (argc > 2) o.samples = atoi(argv[2]);
  if (argc > 3) o.firstSeed = uint32_t(strtoul(argv[3], nullptr, 10));
  if (argc > 4) o.ridge = atof(argv[4]);
  if (argc > 5) o.teacherFile = argv[5];
  o.trainingFace = facechain::IsTrainingFace;
  o.minTeacherIod = facechain::kMinIod;
  if (const char* k = getenv("FOT_TRAIN_SAMPLES_PER_FACE")) o.samplesPerPhoto = atoi(k);
  if (!o.teacherFile.empty()) {
    std::vector<facechain::Portrait> portraits;
    if (!facechain::LoadPortraits(o.teacherFile, &portraits)) return 1;
    int32_t faces = 0;
    for (const facechain::Portrait& p : portraits) {
      // Held-out faces are skipped so that their boxes do not influence where training starts its
      // shapes.
      if (!p.training) continue;
      ++faces;
      const synthface::Shape39 truth = synthface::Map68To39(p.p68);
      // Source 0 stands for the tracker, the other values are still detector scales. A face adds
      // one placement per source that finds it, so 22 training faces give at most 66.
      for (int32_t source : {30, 16, 0}) {
        facechain::Box b;
        if (!(source ? facechain::StillDetectorBox(p, source, &b) : facechain::TrackerBox(p, &b))) continue;
        const int32_t box[4] = {b.left, b.top, b.width, b.height};
        // Stores the box relative to the true shape, as centre offset and size in inter-ocular
        // distances, so boxes from faces of different sizes can be compared.
        o.receivedBoxes.push_back(fottrain::BoxPlacement(truth, box));
        const std::array<float, 4>& q = o.receivedBoxes.back();
        printf("received box (%s %d, %s): centre %+.3f %+.3f, size %.3f x %.3f IOD\n", p.photo.c_str(), p.face,
               source ? (source == 30 ? "still 30" : "still 16") : "tracker", q[0], q[1], q[2], q[3]);
      }
    }
    printf("%zu received boxes of %d training faces\n", o.receivedBoxes.size(), faces);
  }
  o.verbose = true;
  fottrain::TrainReport rep;
  const fotmodel::ModelValues m = fottrain::TrainModels(o, &rep);
  for (const auto& s : rep.stages) {
    printf("set %d ridge %.4g error before stages:", int(s.set), s.ridgeUsed);
    for (double e : s.errorBeforeStage) printf(" %.4f", e);
    printf("\n");
  }
  printf("score39 faces p10 %.3f others p90 %.3f\n", rep.scoreFaceMin39, rep.scoreOtherMax39);
  printf("score10 faces p10 %.3f others p90 %.3f (doubled)\n", rep.scoreFace10, rep.scoreOther10);
  printf("score5 faces p10 %.3f others p90 %.3f (doubled)\n", rep.scoreFace5, rep.scoreOther5);
  uint32_t checksum = 0;
  const std::vector<uint8_t> trained = fotmodel::EncodeModelBlob(m);
  const std::vector<uint8_t> zero = fotmodel::EncodeModelBlob(fotmodel::ZeroModel());
  // Starts the evaluation seeds well past the training range: first seed 1 with 4000 samples gives
  // 104001.
  const uint32_t heldOut = o.firstSeed + uint32_t(o.samples) + 100000u;
  for (int32_t n : {39, 10, 5}) {
    // The override replaces the models the search uses, so each must be set just before its
    // measurement. Both runs use the same seeds and range, which leaves the models as the only
    // difference between e0 and e1.
    fotSetModelBlobForTesting(zero.data(), uint32_t(zero.size()));
    const double e0 = fottrain::MeanDetectRefineError(n, heldOut, 100, o.range);
    fotSetModelBlobForTesting(trained.data(), uint32_t(trained.size()));
    const double e1 = fottrain::MeanDetectRefineError(n, heldOut, 100, o.range);
    printf("held out %d points: zero model %.4f, trained %.4f IOD\n", n, e0, e1);
  }
  // Null with size 0 ends the override.
  fotSetModelBlobForTesting(nullptr, 0);
  // Encodes the same values as for the comparison, this time asking for the checksum printed at
  // the end.
  const std::vector<uint8_t> blob = fotmodel::EncodeModelBlob(m, &checksum);
  FILE* f = fopen(argv[1], "wb");
  // The result of fclose counts as well, because buffered bytes may only reach the disk, and fail,
  // at that point.
  if (!f || fwrite(blob.data(), 1, blob.size(), f) != blob.size() || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  printf("checksum 0x%08x\n", checksum);
  return 0;
}
