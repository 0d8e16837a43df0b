// Test access to the settings a retouch engine holds, for tests whose translation
// units see the makeup records (whose mask record clashes with the retouch one).
#ifndef FACELIB_FRAMEWORK_VFF_RETOUCH_FIELDS_H
#define FACELIB_FRAMEWORK_VFF_RETOUCH_FIELDS_H

#include <stdint.h>

struct VfsEngine;

namespace vff_test {

struct RetouchFields {
  uint32_t init_flags;
  int32_t multi_thread;
  uint32_t soften_model;
  int32_t soften, white, white_param, depouch, eye_bright, teeth, shine, shine_area;
  uint32_t complexion_color;
  int32_t complexion, complexion2, mend;
};

RetouchFields RetouchFieldsOf(const VfsEngine* e);

}  // namespace vff_test

#endif
