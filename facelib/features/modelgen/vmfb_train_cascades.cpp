// Build-time tool: trains the nose and mouth cascades of the feature locators and
// writes them in the stored form the library embeds.
//   vmfb_train_cascades <out-dir> [faces] [first-seed] [teacher-file] [nose|mouth]
// writes <out-dir>/vf_nose_model.bin and <out-dir>/vf_mouth_model.bin (or the one
// named) and prints their checksums.
#include <stdio.h>
#include <stdlib.h>

#include <string>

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
