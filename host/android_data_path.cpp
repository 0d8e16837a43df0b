// Opens "/data/..." under $ANDROID_DATA for deliverables linked with --wrap.
#include <android_data_path.h>

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <sys/stat.h>

namespace {

constexpr char kDataPrefix[] = "/data/";
constexpr size_t kDataDirLen = sizeof(kDataPrefix) - 2;  // "/data" without the slash

// open() takes a third argument only when it may create a file.
bool takes_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

extern "C" const char* android_data_path(const char* path, char* buf, size_t size) {
  if (path == nullptr || strncmp(path, kDataPrefix, sizeof(kDataPrefix) - 1) != 0) return path;
  const char* root = getenv("ANDROID_DATA");
  if (root == nullptr || root[0] == '\0') return path;
  size_t root_len = strlen(root);
  while (root_len > 1 && root[root_len - 1] == '/') root_len--;
  const char* rest = path + kDataDirLen;  // keeps the slash
  size_t rest_len = strlen(rest);
  if (root_len + rest_len + 1 > size) return nullptr;
  memcpy(buf, root, root_len);
  memcpy(buf + root_len, rest, rest_len + 1);
  return buf;
}

extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  char buf[PATH_MAX];
  const char* real = android_data_path(path, buf, sizeof(buf));
  if (real == nullptr) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return open(real, flags, mode);
}

// open64 is open with large-file support, which a 64-bit host always has.
extern "C" int __wrap_open64(const char* path, int flags, ...) __attribute__((alias("__wrap_open")));

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  char buf[PATH_MAX];
  const char* real = android_data_path(path, buf, sizeof(buf));
  if (real == nullptr) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return fopen(real, mode);
}

extern "C" int __wrap_mkdir(const char* path, mode_t mode) {
  char buf[PATH_MAX];
  const char* real = android_data_path(path, buf, sizeof(buf));
  if (real == nullptr) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return mkdir(real, mode);
}
