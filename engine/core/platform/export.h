// Export markers for the engine's C API: functions marked KSW_API are the ones kswdll may export.
#pragma once

#if defined(_WIN32) && !defined(__WINE__)
#  define KSW_EXPORT_ATTR __declspec(dllexport)
#elif defined(__WINE__)
// winelib: kswdll.dll's export table comes from the .spec made from kswdll.exports.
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
