// System properties, the cutils calls: stand-in of the phone's property service.
//
// Store: with ANDROID_PROPERTY_FILE set, a text file of `name=value` lines at that
// path, rewritten atomically (temp file + rename) on every set; without it, a store
// that lives in the process only.
#ifndef HOST_CUTILS_PROPERTIES_H
#define HOST_CUTILS_PROPERTIES_H

#include <sys/system_properties.h>

#define PROPERTY_KEY_MAX PROP_NAME_MAX
#define PROPERTY_VALUE_MAX PROP_VALUE_MAX

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `key` (or `default_value` when the property is unset or empty,
// or "" without a default) into `value`, which holds PROPERTY_VALUE_MAX bytes.
// Returns the length copied; -1 for a missing buffer or a name that cannot exist
// (empty, over PROPERTY_KEY_MAX - 1 characters, or holding '=' or a line end).
int property_get(const char* key, char* value, const char* default_value);

// Stores `value` (null stores ""). Returns 0, or -1 when the name or the value is
// out of limits (value over PROPERTY_VALUE_MAX - 1 characters) or the store cannot
// be written.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif
