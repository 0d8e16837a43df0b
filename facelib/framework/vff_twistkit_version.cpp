// The base module's version record with its texts inline, handed on as a
// ModuleVersion that points to them.
#include "ecl_eye_centre.h"

namespace {
struct PlainVersion {  // the library's ModuleVersion layout
  int32_t lMajor, lMinor, lRevision, lBuild;
  const char* Version;
  const char* BuildDate;
  const char* CopyRight;
};
PlainVersion g_twistKit;
}  // namespace

extern "C" const void* VFF_GetTwistKitVersion(void) {
  const TwistKitVersion* v = Velmora_Twist_Kit_GetVersion();
  g_twistKit = PlainVersion{v->major, v->minor, v->build, v->revision, v->version, v->date, v->notice};
  return &g_twistKit;
}
