// The retouch tests call the exported functions through the dlopen'ed shared library.
#ifndef FACELIB_RETOUCH_RETOUCH_LIB_H
#define FACELIB_RETOUCH_RETOUCH_LIB_H

#include "lumerine_exported.h"

namespace vfstest {

template <typename Fn>
Fn Exported(const char* name) {
  return facelib_test::Exported<Fn>(VFS_LUMERINE_PATH, name);
}

}  // namespace vfstest

#define LIB(fn) (vfstest::Exported<decltype(&fn)>(#fn))

#endif
