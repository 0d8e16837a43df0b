// The retouch tests call the exported functions through the dlopen'ed shared library.
#ifndef FACELIB_RETOUCH_RETOUCH_LIB_H
#define FACELIB_RETOUCH_RETOUCH_LIB_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace vfstest {

template <typename Fn>
Fn Exported(const char* name) {
  static void* lib = [] {
    void* h = dlopen(VFS_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) ADD_FAILURE() << dlerror();
    return h;
  }();
  void* sym = lib ? dlsym(lib, name) : nullptr;
  if (!sym) {
    ADD_FAILURE() << name << " is not exported";
    abort();
  }
  return reinterpret_cast<Fn>(sym);
}

}  // namespace vfstest

#define LIB(fn) (vfstest::Exported<decltype(&fn)>(#fn))

#endif
