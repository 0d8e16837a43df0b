// The retouch engine's settings for the framework's tests (vff_retouch_fields.h).
#include "vff_retouch_fields.h"

#include "vfs_engine.h"

namespace vff_test {

RetouchFields RetouchFieldsOf(const VfsEngine* e) {
  return {e->lInitFlags,      e->bMultiThread,       e->lSoftenModel,  e->lSoftenLevel,
          e->lSkinWhiteLevel, e->lSkinWhiteParam,    e->lDepouchLevel, e->lEyeBrightLevel,
          e->lTeethWhiteningLevel, e->lAntishineLevel, e->lAntishineArea, e->u32SkinComplexionColor,
          e->lSkinComplexionLevel, e->lSkinComplexionLevel2, e->lSkinMendLevel};
}

}  // namespace vff_test
