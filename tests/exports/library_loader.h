/* Loading kswdll at run time: the one place that differs between systems (dlopen natively,
   LoadLibraryW in a Windows program). Plain C so that a PE program can use it as it stands. */
#ifndef KSW_TESTS_LIBRARY_LOADER_H
#define KSW_TESTS_LIBRARY_LOADER_H

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the library cannot be loaded; the reason goes to standard error. */
void* KswLoadLibrary(const char* path);
/* NULL when the library does not export the name. */
void* KswFindFunction(void* library, const char* name);
void KswUnloadLibrary(void* library);

#ifdef __cplusplus
}
#endif

#endif
