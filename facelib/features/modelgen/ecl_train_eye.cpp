// Build-time tool: trains the open-eye lookup-table cascade of the eye-centre engine
// on the face boxes the still detector gives, and writes it in the stored form.
//   ecl_train_eye <out.bin> <portraits file> [faces] [first-seed]
// Environment: ECL_TRAIN_SAMPLES_PER_FACE, ECL_TRAIN_FEATURES, ECL_TRAIN_STAGE_HIT_RATE,
// ECL_TRAIN_MAX_POSITIVES, ECL_TRAIN_POSITIVE_RADIUS, ECL_TRAIN_NEGATIVE_RADIUS,
// ECL_TRAIN_SEARCH_BOX_SHARE and ECL_TRAIN_THREADS (at most 6)
// override the options; ECL_TRAIN_LEAVE_OUT=k/n leaves the training faces of validation
// fold k of n out (facechain::TrainingFold), for face_chain_figures fold:k/n to weigh.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ecl_eye_trainer.h"
#include "received_boxes.h"
#include "vmfb_cascade_trainer.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    fprintf(stderr, "usage: %s <out.bin> <portraits file> [faces] [first-seed]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  ecltrain::EyeOptions o;
  o.teacherFile = argv[2];
  if (argc > 3) o.faces = atoi(argv[3]);
  if (argc > 4) o.firstSeed = uint32_t(strtoul(argv[4], nullptr, 10));
  if (const char* k = getenv("ECL_TRAIN_SAMPLES_PER_FACE")) o.samplesPerPhoto = atoi(k);
  if (const char* k = getenv("ECL_TRAIN_FEATURES")) o.features = atoi(k);
  if (const char* k = getenv("ECL_TRAIN_STAGE_HIT_RATE")) o.stageHitRate = atof(k);
  if (const char* k = getenv("ECL_TRAIN_MAX_POSITIVES")) o.maxPositives = atoi(k);
  if (const char* k = getenv("ECL_TRAIN_POSITIVE_RADIUS")) o.positiveRadius = atof(k);
  if (const char* k = getenv("ECL_TRAIN_NEGATIVE_RADIUS")) o.negativeRadius = atof(k);
  if (const char* k = getenv("ECL_TRAIN_SEARCH_BOX_SHARE")) o.searchBoxShare = atof(k);
  if (const char* k = getenv("ECL_TRAIN_THREADS")) o.threads = atoi(k) < 1 ? 1 : atoi(k) > 6 ? 6 : atoi(k);
  int32_t leftOut = -1, folds = 0;
  if (const char* k = getenv("ECL_TRAIN_LEAVE_OUT")) {
    if (sscanf(k, "%d/%d", &leftOut, &folds) != 2 || folds < 2 || leftOut < 0 || leftOut >= folds) {
      fprintf(stderr, "ECL_TRAIN_LEAVE_OUT=%s: k/n with 0 <= k < n, n >= 2\n", k);
      return 2;
    }
    printf("fold %d of %d left out\n", leftOut, folds);
  }
  std::vector<facechain::Portrait> portraits;
  if (!facechain::LoadPortraits(o.teacherFile, &portraits)) return 1;
  o.trainingFace = [leftOut, folds](const std::string& photo, int32_t face) {
    return facechain::IsTrainingFace(photo, face) && (leftOut < 0 || facechain::TrainingFold(photo, face, folds) != leftOut);
  };
  o.minTeacherIod = facechain::kMinIod;
  o.receivedBoxes = facechain::TrainingStillBoxPlacements(portraits, leftOut, folds);
  if (o.receivedBoxes.empty()) return 1;
  printf("%zu received boxes of the training faces\n", o.receivedBoxes.size());
  o.verbose = true;
  ecltrain::EyeReport rep;
  const std::vector<uint8_t> stored = ecltrain::TrainEyeCascade(o, &rep);
  printf("run-time detector repeats the raw hits on %d of %d copies\n", rep.libraryAgrees, rep.libraryChecked);
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(stored.data(), 1, stored.size(), f) != stored.size() || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  printf("%s: %zu bytes, checksum 0x%08x\n", argv[1], stored.size(), vmfbtrain::Checksum(stored));
  return rep.libraryAgrees == rep.libraryChecked ? 0 : 1;
}
