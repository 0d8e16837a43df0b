// The face-library tests call exported functions through the dlopen'ed shared
// library, as an application does: a missing export fails the test at once.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace facelib_test {

// The exported function `name` of the library at `path`, typed like its declaration.
template <typename Fn>
Fn Exported(const char* path, const char* name) {
  static void* lib = [path] {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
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

}  // namespace facelib_test
