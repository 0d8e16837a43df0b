// The phone's /data partition on a host.
//
// Deliverables open "/data/..." paths exactly as on the phone. Their host build links
// them with `-Wl,--wrap=open,--wrap=open64,--wrap=fopen,--wrap=mkdir` (CMake: android_data_paths())
// so that those calls land in the wrappers below, which open the path under
// $ANDROID_DATA when that variable is set and the path starts with "/data/". On the
// phone the same code is linked without the wrap and opens the plain path.
#ifndef HOST_ANDROID_DATA_PATH_H
#define HOST_ANDROID_DATA_PATH_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns the path to open for `path`: `path` itself, or $ANDROID_DATA followed by the
// part after "/data" written into `buf`; null when that does not fit in `size` bytes.
const char* android_data_path(const char* path, char* buf, size_t size);

int __wrap_open(const char* path, int flags, ...);
int __wrap_open64(const char* path, int flags, ...);
FILE* __wrap_fopen(const char* path, const char* mode);
int __wrap_mkdir(const char* path, mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
