// Build-time tool: trains the nose and mouth cascades of the feature locators and
// writes them in the stored form the library embeds.
//   vmfb_train_cascades <out-dir> [faces] [first-seed] [teacher-file] [nose|mouth]
// writes <out-dir>/vf_nose_model.bin and <out-dir>/vf_mouth_model.bin (or the one
// named) and prints their checksums. Environment: VMFB_TRAIN_SAMPLES_PER_FACE,
// VMFB_TRAIN_STAGE_HIT_RATE, VMFB_TRAIN_NEGATIVES_PER_POSITIVE override the options;
// VMFB_TRAIN_RECEIVED_BOXES=1 reads the teacher file as the face chain's portraits.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "face_chain.h"
#include "received_boxes.h"
#include "vmfb_cascade_trainer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 6) {
    fprintf(stderr, "usage: %s <out-dir> [faces] [first-seed] [teacher-file] [nose|mouth]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  vmfbtrain::CascadeOptions o;
  if (argc > 2) o.faces = atoi(argv[2]);
  if (argc > 3) o.firstSeed = uint32_t(strtoul(argv[3], nullptr, 10));
  if (argc > 4) o.teacherFile = argv[4];
  if (const char* k = getenv("VMFB_TRAIN_SAMPLES_PER_FACE")) o.samplesPerPhoto = atoi(k);
  if (const char* k = getenv("VMFB_TRAIN_STAGE_HIT_RATE")) o.stageHitRate = atof(k);
  if (const char* k = getenv("VMFB_TRAIN_NEGATIVES_PER_POSITIVE")) o.negativesPerPositive = atoi(k);
  // VMFB_TRAIN_RECEIVED_BOXES=1: the teacher file is the face chain's portraits file;
  // its training faces are used, and every face's rectangle is drawn from the boxes
  // the still detector gives them (scales 30 and 16), which the first stage receives.
  const char* received = getenv("VMFB_TRAIN_RECEIVED_BOXES");
  if (received && atoi(received) == 1 && !o.teacherFile.empty()) {
    std::vector<facechain::Portrait> portraits;
    if (!facechain::LoadPortraits(o.teacherFile, &portraits)) return 1;
    o.trainingFace = facechain::IsTrainingFace;
    o.minTeacherIod = facechain::kMinIod;
    o.receivedBoxes = facechain::TrainingStillBoxPlacements(portraits);
    printf("%zu received boxes of the training faces\n", o.receivedBoxes.size());
  }
  o.verbose = true;
  const struct {
    vmfbtrain::Part part;
    const char* name;
  } parts[] = {{vmfbtrain::Part::kNose, "vf_nose_model.bin"}, {vmfbtrain::Part::kMouth, "vf_mouth_model.bin"}};
  const std::string only = argc > 5 ? argv[5] : "";
  for (const auto& p : parts) {
    if (!only.empty() && std::string(p.name).find(only) == std::string::npos) continue;
    printf("== %s\n", p.name);
    vmfbtrain::CascadeReport rep;
    const std::vector<uint8_t> stored = vmfbtrain::TrainCascade(p.part, o, &rep);
    printf("run-time cascade agrees on %d of %d windows\n", rep.libraryAgrees, rep.libraryChecked);
    const std::string path = std::string(argv[1]) + "/" + p.name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(stored.data(), 1, stored.size(), f) != stored.size() || fclose(f) != 0) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    printf("%s: %zu bytes, checksum 0x%08x\n", p.name, stored.size(), vmfbtrain::Checksum(stored));
  }
  return 0;
}
