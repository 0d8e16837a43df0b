// Build-time generator of the built-in model tables: converts the trained
// cascades of opencv-data and writes one C++ source that defines the eleven
// exported tables in the stored formats, with a header that declares them.
//
//   vfd_modelgen CASCADE_DIR OUT.cpp OUT.h [CALIBRATION.txt]
//
//   vfd_modelgen --features CASCADE_DIR OUT_DIR
//
// The second form writes the feature locators' cascades (vfd_feature_models.h).
// With a calibration file (vfd_sparse_calibration.h) the sparse models take its
// fitted boundaries and stage thresholds; without, the data-free conversion.
#include <cstdio>
#include <string>

#include "vfd_cascade_convert.h"
#include "vfd_feature_models.h"

namespace {

using vfdmodel::DenseModel;
using vfdmodel::SparseModel;

// The name becomes the C++ identifier of the generated array and is not owned here. The two sizes
// come by separate routes, the encoder's output and the model's counts, so that main can compare
// them.
struct Table {
  const char* name;
  std::vector<uint8_t> bytes;
  size_t expect;  // size from the model's counts
};

// 16 bytes of model header, 52 per stage (13 words), 16 per feature or 20 with the third rectangle
// of kind 5, and 96 per stored table. One stage with one feature of kind 2 takes 16 + 52 + 16 + 96
// = 180 bytes, and 84 as a mirror. Must change together with EncodeDense.
size_t DenseBytes(const DenseModel& m, bool mirror) {
  size_t n = 16;
  for (const auto& s : m.stages)
    for (const auto& f : s.features)
      n += (f.kind == 5 ? 20 : 16) + (!mirror || f.kind == 1 || f.kind == 5 ? 96 : 0);
  return n + 52 * m.stages.size();
}

// A classifier has 2 * kind points, two to a word, so 4 * kind bytes; bias, gain and table add 104
// unless it is a mirror. Kind 2 takes 8 + 104 = 112 bytes. The 24 per stage are the count, the
// threshold and four counts by kind.
size_t SparseBytes(const SparseModel& m, bool mirror) {
  size_t n = 16;
  for (const auto& s : m.stages)
    for (const auto& c : s.classifiers) n += 4 * (size_t)c.kind + (mirror ? 0 : 104);
  return n + 24 * m.stages.size();
}

// Encoder and size count must get the same mirror flag, or the comparison in main fails.
void AddDense(std::vector<Table>& out, const char* name, const DenseModel& m, bool mirror = false) {
  out.push_back({name, vfdmodel::EncodeDense(m, mirror), DenseBytes(m, mirror)});
}

void AddSparse(std::vector<Table>& out, const char* name, const SparseModel& m,
               bool mirror = false) {
  out.push_back({name, vfdmodel::EncodeSparse(m, mirror), SparseBytes(m, mirror)});
}

bool Read(const std::string& dir, const char* file, vfdmodel::XmlCascade* x) {
  std::string error;
  if (vfdmodel::ReadHaarXml(dir + "/" + file, x, &error)) return true;
  std::fprintf(stderr, "%s/%s: %s\n", dir.c_str(), file, error.c_str());
  return false;
}

// The error is taken by reference because the call that fills it often sits in the same argument
// list. It is read here, after all arguments are evaluated; a copy could be made before the text
// is there.
bool Check(bool ok, const char* what, const std::string& error) {
  if (!ok) std::fprintf(stderr, "%s: %s\n", what, error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested first because the plain form without a calibration file also has four arguments; only
  // the first one tells them apart.
  if (argc == 4 && std::string(argv[1]) == "--features") {
    std::string error;
    if (vfdmodel::WriteFeatureModels(argv[2], argv[3], &error)) return 0;
    std::fprintf(stderr, "feature cascades: %s\n", error.c_str());
    return 1;
  }
  // Status 2 means wrong usage, 1 means that the work itself failed.
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s CASCADE_DIR OUT.cpp OUT.h [CALIBRATION.txt]\n", argv[0]);
    return 2;
  }
  vfdmodel::XmlCascade alt, profile;
  if (!Read(argv[1], "haarcascade_frontalface_alt.xml", &alt) ||
      !Read(argv[1], "haarcascade_profileface.xml", &profile))
    return 1;

  std::string error;
  vfdmodel::CalibrationFile cal;
  if (argc == 5 && !Check(vfdmodel::ReadCalibration(argv[4], &cal, &error), argv[4], error))
    return 1;
  // Null, and with it the data-free conversion, both when no calibration file was given and when
  // the file has no entry for this cascade. The pointer leads into cal, which must stay unchanged
  // while the conversions use it.
  auto calibration = [&](const char* name) -> const vfdmodel::SparseCalibration* {
    auto it = cal.cascades.find(name);
    return it == cal.cascades.end() ? nullptr : &it->second;
  };
  const vfdmodel::SparseCalibration* cal_alt = calibration("haarcascade_frontalface_alt.xml");
  const vfdmodel::SparseCalibration* cal_profile = calibration("haarcascade_profileface.xml");
  DenseModel face, yaw;
  // The tracker keeps the data-free conversions of both cascades: the calibration
  // is fitted to still photos and loses the tracker's faces.
  SparseModel sface, ssmall, ssmall_plain, syaw, syaw_plain;
  // The chain stops at the first failure, so the printed error belongs to the conversion named
  // beside it.
  if (!Check(vfdmodel::ConvertDense(alt, 416312, &face, &error), "frontal dense", error) ||
      !Check(vfdmodel::ConvertDense(profile, 504260, &yaw, &error), "profile dense", error) ||
      !Check(vfdmodel::ConvertSparse(alt, 281744, 0, &sface, &error, nullptr), "frontal sparse", error) ||
      // The still-image engine drops the small-face model's last two stages.
      !Check(vfdmodel::ConvertSparse(alt, 121928, 2, &ssmall, &error, cal_alt), "small sparse", error) ||
      !Check(vfdmodel::ConvertSparse(alt, 121928, 2, &ssmall_plain, &error, nullptr), "small sparse, tracker", error) ||
      !Check(vfdmodel::ConvertSparse(profile, 132548, 0, &syaw, &error, cal_profile), "profile sparse", error) ||
      !Check(vfdmodel::ConvertSparse(profile, 132548, 0, &syaw_plain, &error, nullptr), "profile sparse, tracker", error))
    return 1;
  // The format fixes the first stages' thresholds.
  struct First {
    const char* name;
    int32_t threshold;
    // Exactly one of the two pointers is set in a row; the loop below takes the sparse one when
    // dense is null.
    DenseModel* dense;
    SparseModel* sparse;
  };
  const First firsts[] = {{"frontal dense", -61973, &face, nullptr},   {"profile dense", -63366, &yaw, nullptr},
                          {"frontal sparse", -52596, nullptr, &sface}, {"small sparse", -65316, nullptr, &ssmall},
                          {"small sparse, tracker", -65316, nullptr, &ssmall_plain},
                          {"profile sparse", -61719, nullptr, &syaw},
                          {"profile sparse, tracker", -61719, nullptr, &syaw_plain}};
  // Must run before the tables are built: AddDense and AddSparse encode the model as it stands,
  // and the mirrors are derived from the same models, so a later change would reach neither.
  for (const First& f : firsts) {
    const bool ok = f.dense ? vfdmodel::PutFirstThreshold(f.dense, f.threshold, &error)
                            : vfdmodel::PutFirstThreshold(f.sparse, f.threshold, &error);
    if (!Check(ok, f.name, error)) return 1;
  }
  // No trained cascade exists for faces rolled by 30 degrees: those models reject
  // every window.
  const DenseModel roll = vfdmodel::RejectingDense(444508);
  const SparseModel sroll = vfdmodel::RejectingSparse(145652);

  // The order here is the order of the arrays in both generated files.
  std::vector<Table> tables;
  AddDense(tables, "vfFaceModelTable", face);
  AddDense(tables, "vfFaceModelTableyaw60", yaw);
  // Reflected from the finished yaw model and stored in the short mirror form, which needs the
  // table above as its base.
  AddDense(tables, "vfFaceModelTableyawn60", vfdmodel::MirrorDense(yaw), true);
  AddDense(tables, "vfFaceModelTableRoll30", roll);
  AddDense(tables, "vfFaceModelTableRolln30", vfdmodel::MirrorDense(roll), true);
  AddSparse(tables, "vfFaceSparseModelTable", sface);
  AddSparse(tables, "vfSmallFaceSparseModelTable", ssmall);
  AddSparse(tables, "vftSmallFaceSparseModelTable", ssmall_plain);
  AddSparse(tables, "vfFaceSparseModelTableyaw60", syaw);
  // Each sparse mirror has to come from the model stored as its base, here syaw and below
  // syaw_plain: the mirror stores no bias, gain or table of its own, and the two conversions may
  // differ in them.
  AddSparse(tables, "vfFaceSparseModelTableyawn60", vfdmodel::MirrorSparse(syaw), true);
  AddSparse(tables, "vftFaceSparseModelTableyaw60", syaw_plain);
  AddSparse(tables, "vftFaceSparseModelTableyawn60", vfdmodel::MirrorSparse(syaw_plain), true);
  AddSparse(tables, "vfFaceSparseModelTableRoll30", sroll);
  AddSparse(tables, "vfFaceSparseModelTableRolln30", vfdmodel::MirrorSparse(sroll), true);

  // Catches a feature whose kind the encoder dropped and a classifier whose number of points does
  // not fit its kind, since the expected size still counts them by kind. It runs before the files
  // are opened, so a mismatch leaves earlier output untouched.
  for (const Table& t : tables)
    if (t.bytes.size() != t.expect) {
      std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", t.name, t.bytes.size(), t.expect);
      return 1;
    }

  // Opening for writing empties an existing file at once, which is why the models are complete by
  // now.
  FILE* src = std::fopen(argv[2], "w");
  FILE* hdr = std::fopen(argv[3], "w");
  if (!src || !hdr) return 1;
  std::fprintf(hdr, "// Generated by vfd_modelgen: sizes of the built-in face models.\n"
                    "#ifndef FACELIB_DETECT_VFD_BUILTIN_MODELS_H\n"
                    "#define FACELIB_DETECT_VFD_BUILTIN_MODELS_H\n#include <stdint.h>\n"
                    "#ifdef __cplusplus\nextern \"C\" {\n#endif\n");
  std::fprintf(src, "// Generated by vfd_modelgen from the cascades of opencv-data: built-in "
                    "face models.\n#include \"vfd_models.h\"\n\nextern \"C\" {\n");
  for (const Table& t : tables) {
    // The size is part of the declared type, so code that includes the header can apply sizeof to
    // the array.
    std::fprintf(hdr, "extern const uint8_t %s[%zu];\n", t.name, t.bytes.size());
    std::fprintf(src, "alignas(8) const uint8_t %s[%zu] = {", t.name, t.bytes.size());
    // A line break goes before bytes 0, 32, 64 and so on. The comma after the last byte is allowed
    // in an initializer.
    for (size_t i = 0; i < t.bytes.size(); i++)
      std::fprintf(src, "%s%u,", i % 32 == 0 ? "\n" : "", t.bytes[i]);
    std::fprintf(src, "\n};\n");
  }
  std::fprintf(hdr, "#ifdef __cplusplus\n}\n#endif\n#endif\n");
  std::fprintf(src, "}  // extern \"C\"\n");
  // Output is buffered, so a full disk may show only when the file is closed.
  bool ok = std::fclose(src) == 0;
  // The &= does not short-circuit: the second file is closed even if the first one failed.
  ok &= std::fclose(hdr) == 0;
  if (!ok) {
    // Both files go even if only one failed, so the build cannot pick up a truncated source or a
    // header without its matching source.
    std::remove(argv[2]);
    std::remove(argv[3]);
  }
  return ok ? 0 : 1;
}
