// Platform layer of the image-kernel library: processor counts, the processor
// hot-plug files and thread start-up. Each has a setting so that tests can run
// against a fake sysfs tree and fake processor counts without touching the machine.
#ifndef FACELIB_BASE_MCV_PLATFORM_H
#define FACELIB_BASE_MCV_PLATFORM_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Root of the sysfs tree; null restores the default "/sys".
void mcvPlatformSetSysfsRoot(const char* root);
const char* mcvPlatformSysfsRoot(void);

// Opens <root>/devices/system/cpu/cpu<cpu>/online with the given stdio mode.
FILE* mcvPlatformOpenCpuOnline(int32_t cpu, const char* mode);

// Configured (online = 0) or online (online = 1) processors, from sysconf unless
// overridden; a negative override restores sysconf.
int32_t mcvPlatformProcessorCount(int32_t online);
void mcvPlatformSetProcessorCounts(int32_t configured, int32_t online);

// Thread start-up; null restores pthread_create.
typedef int (*mcvThreadCreateFn)(pthread_t* thread, const pthread_attr_t* attr,
                                 void* (*body)(void*), void* arg);
void mcvPlatformSetThreadCreate(mcvThreadCreateFn fn);
int mcvPlatformThreadCreate(pthread_t* thread, void* (*body)(void*), void* arg);

#ifdef __cplusplus
}
#endif

#endif
