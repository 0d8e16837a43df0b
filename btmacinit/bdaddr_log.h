// The tool's lines in the Android log.
#ifndef BTMACINIT_BDADDR_LOG_H
#define BTMACINIT_BDADDR_LOG_H

#include <android/log.h>

#define BTMACINIT_TAG "btmacinit"
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, BTMACINIT_TAG, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, BTMACINIT_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, BTMACINIT_TAG, __VA_ARGS__)

// A path or name for "%s" that may be absent.
inline const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

#endif
