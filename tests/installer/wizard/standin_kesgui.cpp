// Stand-in for kesgui in the installer's wizard tests: appends its command line to "kesgui-calls.txt"
// beside itself and, for "/hideregister", writes the file association the installation ends with.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  std::string log = self.substr(0, self.rfind('\\') + 1) + "kesgui-calls.txt";
  std::string line = std::string(GetCommandLineA()) + "\r\n";
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  if (strstr(GetCommandLineA(), "/hideregister")) {
    std::string command = "\"" + self + "\" \"%1\"";
    RegSetValueA(HKEY_CLASSES_ROOT, ".ksw", REG_SZ, "Kestrowan", 9);
    RegSetValueA(HKEY_CLASSES_ROOT, "Kestrowan", REG_SZ, "Kestrowan", 9);
    RegSetValueA(HKEY_CLASSES_ROOT, "Kestrowan\\shell\\open\\command", REG_SZ, command.c_str(), DWORD(command.size()));
  }
  return 0;
}
