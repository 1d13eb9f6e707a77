// Export markers for the engine's C API: functions marked KSW_API are the ones kswdll may export.
#pragma once

#if defined(_WIN32)
// kswdll.dll's export table comes from the .def file made from kswdll.exports, and from nothing else.
#  define KSW_EXPORT_ATTR
#else
#  define KSW_EXPORT_ATTR __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KSW_EXTERN_C extern "C"
#else
#  define KSW_EXTERN_C
#endif

// An exported engine function: C linkage, visible from kswdll.
#define KSW_API KSW_EXTERN_C KSW_EXPORT_ATTR
