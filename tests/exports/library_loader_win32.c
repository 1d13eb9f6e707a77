/* The loader over LoadLibraryW, for a Windows (PE) program: the path is taken as UTF-8. */
#include <stdio.h>
#include <windows.h>

#include "library_loader.h"

void* KswLoadLibrary(const char* path) {
  wchar_t wide[1024];
  if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 1024)) return NULL;
  HMODULE library = LoadLibraryW(wide);
  if (!library) fprintf(stderr, "LoadLibraryW %s: error %lu\n", path, (unsigned long)GetLastError());
  return (void*)library;
}

void* KswFindFunction(void* library, const char* name) {
  return (void*)GetProcAddress((HMODULE)library, name);
}

void KswUnloadLibrary(void* library) {
  if (library) FreeLibrary((HMODULE)library);
}
