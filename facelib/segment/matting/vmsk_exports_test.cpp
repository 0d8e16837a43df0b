// Every function the segmentation headers declare is exported by liblumerine.so.
#include <dlfcn.h>

#include <fstream>
#include <ctype.h>
#include <set>
#include <sstream>
#include <string>

#include "vmsk_test_support.h"

namespace {

// Collects function names by scanning the text of the segmentation headers, then looks each one up
// in the loaded library. The library is opened first, so a failed load ends the test before any
// header is read. The scanner takes identifiers directly followed by "(", the declared filter
// drops those outside the known families, and a set merges repeats. Lookup uses the plain name, so
// a function exported under a mangled C++ name is reported as absent.
TEST(VmskExports, EveryDeclaredFunctionIsExported) {
  void* lib = dlopen(VMSK_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::set<std::string> maths = {"LSQRT", "FSQRT", "FSIN", "FCOS", "FACOS", "FATAN", "LLOG", "FEXP"};
  const std::set<std::string> engine = {"_ReleaseFaceSlot", "_ResetSkiner", "_FaceRegionByRoll", "_GetFaceZoom",
                                        "_LocZoomFace", "_ClampFaceRec", "_PasteMatte", "_UnionMask",
                                        "_SmoothAverMask", "_ResizeGraySimple_Thread", "RotateRectByRoll", "CircleBy16Pts", "EllipseBy16Pts", "InitVideoFaceModel", "_DealOneFace_video", "_DealFace_Thread", "RT31GenerateSeeds",
                                        "RT31SortSeeds", "RT31FilterSeeds", "RT31MidColor", "RT31ReduceImage", "RT31MoveFaceMask",
                                        "RT31SmoothMask", "RT31ClearMaskFlag", "RT31CatchEachConnectedMask",
                                        "RT31GetTheRGBHisto", "RT31RectRGBHisto", "RT31SkinMaskHistoLen",
                                        "RT31SkinHistoSplat", "RT31SkinMaskFromFaceMask", "RT31RemoveSmallAreaMask",
                                        "RT31FaceMaskFromFaceRectEx", "RT31FillQuadBox", "RT31GrowFaceMask",
                                        "FaceMaskFromFaceRect", "_GetDist", "_GetDist_Opti"};
  auto declared = [&](const std::string& id) {
    for (const char* prefix : {"vfvideomskd_", "_HistAdd", "_ZoomOut", "_MergeLabels", "U1to_I32_Thres", "VSE_"}) {
      // A match at position 0 makes this a starts-with test, so one prefix covers a whole family,
      // while names in the two sets must match exactly.
      if (id.rfind(prefix, 0) == 0) return true;
    }
    return maths.count(id) > 0 || engine.count(id) > 0;
  };
  std::set<std::string> names;
  for (const char* header :
       {"skinextract/vmsk_image.h", "skinextract/vmsk_math.h", "skinextract/vmsk_hist.h", "skinextract/vmsk_resample.h",
        "skinextract/vmsk_maskops.h", "skinextract/vmsk_colorbox.h", "skinextract/vmsk_engine.h", "skinextract/vmsk_skinextract.h", "skinextract/vmsk_videoextract.h", "facemask/fmask_seeds.h", "facemask/fmask_reduce.h", "facemask/fmask_regions.h", "facemask/fmask_skinmask.h", "facemask/fmask_facemask.h", "facemask/fmask_oldmask.h", "matting/vmsk_region.h", "matting/vmsk_flowgraph.h",
        "matting/vmsk_grabcut.h", "matting/vmsk_facefilter.h", "matting/vmsk_initregion.h", "matting/vmsk_facematting.h", "matting/vmsk_videomatting.h", "algorithms/vmsk_label.h", "algorithms/vmsk_fill.h", "algorithms/vmsk_morph.h",
        "algorithms/vmsk_smooth.h", "algorithms/vmsk_maskarith.h", "algorithms/vmsk_kmeans.h", "algorithms/vmsk_otsu.h",
        "algorithms/vmsk_colorprune.h", "algorithms/vmsk_regionfilter.h", "algorithms/vmsk_rotate.h",
        "algorithms/vmsk_greyhist.h", "algorithms/vmsk_distance.h"}) {
    std::ifstream in(std::string(VMSK_SEGMENT_DIR) + "/" + header);
    // A header that cannot be opened stops the test; skipping it would silently shrink the set of
    // names checked below.
    ASSERT_TRUE(in) << header;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // Identifiers followed by "(" are declarations of functions.
    for (size_t i = 0; i < s.size();) {
      // The cast matters because isalpha is undefined for negative values, which a plain char can
      // hold for non-ASCII bytes.
      if (!(isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      const std::string id = s.substr(i, j - i);
      // No space is allowed before the bracket, and comments are scanned like code, so a known
      // name written with "(" in a comment counts too.
      if (j < s.size() && s[j] == '(' && declared(id)) names.insert(id);
      i = j;
    }
  }
  // Guards the loop below, which would pass with nothing checked if the scan found no names.
  EXPECT_GT(names.size(), 150u);
  for (const std::string& name : names) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  dlclose(lib);
}

}  // namespace
