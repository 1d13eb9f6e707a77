/* Stand-in for the HTML Help library in the test prefix: export 14 (HtmlHelpA) appends each call to the
   file named by KESGUI_HELP_TRACE ("command<TAB>file") and shows nothing. */
#include <windows.h>
#include <stdio.h>

HWND WINAPI HtmlHelpA(HWND owner, const char *file, UINT command, DWORD_PTR data) {
  char trace[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("KESGUI_HELP_TRACE", trace, sizeof trace);
  (void)owner;
  (void)data;
  if (n > 0 && n < sizeof trace) {
    FILE *out = fopen(trace, "ab");
    if (out) {
      fprintf(out, "%u\t%s\n", command, file ? file : "");
      fclose(out);
    }
  }
  return NULL;
}

HWND WINAPI HtmlHelpW(HWND owner, const WCHAR *file, UINT command, DWORD_PTR data) {
  (void)owner; (void)file; (void)command; (void)data;
  return NULL;
}
