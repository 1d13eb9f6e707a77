/* The loader over dlopen, for the native build. */
#include <dlfcn.h>
#include <stdio.h>

#include "library_loader.h"

void* KswLoadLibrary(const char* path) {
  /* RTLD_NOW makes unresolved symbols fail here rather than at first call. RTLD_LOCAL keeps the
     library's symbols out of later lookups. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
  return library;
}

/* Returns null when the library does not export the name. */
void* KswFindFunction(void* library, const char* name) { return dlsym(library, name); }

void KswUnloadLibrary(void* library) {
  /* A null handle is allowed and ignored. */
  if (library) dlclose(library);
}
