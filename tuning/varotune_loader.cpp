// load_varotune: hands the camera stack this library's tuning table, first replaced
// by the override file when the library has one and the file has the table's size.
#include "varotune_table.h"

#ifdef VAROTUNE_OVERRIDE_PATH
#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef VAROTUNE_OVERRIDE_PATH
namespace {

constexpr char kLogTag[] = VAROTUNE_LOG_TAG;
constexpr char kTableSource[] = VAROTUNE_TABLE_SOURCE;
constexpr int kTableSize = VAROTUNE_TABLE_SIZE;

// The override is read here first, so a failed read never reaches the table.
unsigned char g_staging[kTableSize];

// Collects short reads until `size` bytes arrived; false on an error or an early end.
bool read_whole(int fd, unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Copies the override file over the table when it is a regular file of exactly the
// table's size. The open never blocks (a FIFO or a device at the path would otherwise
// stall the camera stack's load) and anything but a regular file is refused.
bool override_table() {
  int fd = open(VAROTUNE_OVERRIDE_PATH, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s : start varotune process \n", kTableSource);
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s : fd_varotune=%d \n", kTableSource, fd);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  long long file_size = st.st_size;
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: varotune : file size %lld\n", kTableSource,
                      file_size);
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: varotune : required file size %d\n",
                      kTableSource, kTableSize);
  if (file_size != kTableSize) {
    close(fd);
    return false;
  }
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: varotune : update varotune params from %s \n",
                      kTableSource, VAROTUNE_OVERRIDE_PATH);
  bool whole = read_whole(fd, g_staging, sizeof(g_staging));
  close(fd);
  if (!whole) return false;
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: varotune : change params\n", kTableSource);
  memcpy(varotune::table, g_staging, sizeof(g_staging));
  return true;
}

}  // namespace
#endif

extern "C" __attribute__((visibility("default"))) void* load_varotune(void) {
#ifdef VAROTUNE_OVERRIDE_PATH
  if (!override_table()) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: varotune : Use default params\n",
                        kTableSource);
  }
#endif
  return varotune::table;
}
