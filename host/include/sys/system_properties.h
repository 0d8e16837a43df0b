// System properties, the libc call: stand-in of the phone's property service.
#ifndef HOST_SYS_SYSTEM_PROPERTIES_H
#define HOST_SYS_SYSTEM_PROPERTIES_H

// Name limit of the old property API (31 characters and the zero) and value limit
// (91 characters and the zero).
#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `name` into `value` (PROP_VALUE_MAX bytes) and returns its
// length; an unset property or an impossible name gives "" and 0.
int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}
#endif

#endif
