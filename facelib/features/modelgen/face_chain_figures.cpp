// Prints the figures of the face chain on the portraits of real photos, for the
// held-out faces or apart for the training faces:
//   face_chain_figures <teacher file> [held-out|training|all] [--blob <landmark blob>]
//                      [--nose <cascade>] [--mouth <cascade>] [--eye <cascade>]
// Model files given replace the built-in ones (to weigh a training run).
#include <stdio.h>
#include <string.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <teacher file> [held-out|training|all] [--blob f] [--nose f] [--mouth f] [--eye f]\n", argv[0]);
    return 2;
  }
  std::string which = "held-out";
  std::vector<uint8_t> blob, nose, mouth, eye;
  for (int a = 2; a < argc; ++a) {
    if (a + 1 < argc && strcmp(argv[a], "--blob") == 0) {
      blob = ReadFile(argv[++a]);
    } else if (a + 1 < argc && strcmp(argv[a], "--nose") == 0) {
      nose = ReadFile(argv[++a]);
    } else if (a + 1 < argc && strcmp(argv[a], "--mouth") == 0) {
      mouth = ReadFile(argv[++a]);
    } else if (a + 1 < argc && strcmp(argv[a], "--eye") == 0) {
      eye = ReadFile(argv[++a]);
    } else {
      which = argv[a];
    }
  }
  if (!blob.empty()) fotSetModelBlobForTesting(blob.data(), uint32_t(blob.size()));
  if (!nose.empty() || !mouth.empty())
    vmfbSetNoseMouthModelsForTesting(nose.empty() ? nullptr : nose.data(), mouth.empty() ? nullptr : mouth.data());
  if (!eye.empty()) eclSetEyeCascadeForTesting(eye.data());
  std::vector<facechain::Portrait> portraits;
  if (!facechain::LoadPortraits(argv[1], &portraits)) {
    fprintf(stderr, "cannot read the portraits of %s\n", argv[1]);
    return 1;
  }
  std::vector<const facechain::Portrait*> set;
  for (const facechain::Portrait& p : portraits)
    if (which == "all" || (which == "training") == p.training) set.push_back(&p);
  printf("%s faces: %zu\n", which.c_str(), set.size());
  facechain::PrintFigures(set);
  return 0;
}
