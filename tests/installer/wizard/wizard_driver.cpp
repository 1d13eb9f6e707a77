// Drives the installer's wizard from outside, as a user would: finds the wizard and its pages' controls,
// clicks, reads texts and answers message boxes. Commands run in the order given; each prints what it saw;
// the run exits 0 when every step went as expected.
//   wizard_driver wait-page TITLE            the page whose title control (500) reads TITLE is shown
//   wizard_driver click ID                   clicks a control of the current page or a wizard button
//   wizard_driver wait-painted ID...         waits until the wizard and each control named (page control or
//                                            wizard button) are visible and have painted (no update region)
//   wizard_driver next | back | cancel | finish
//   wizard_driver enabled ID                 prints 1 or 0 (page control or wizard button)
//   wizard_driver wait-enabled ID 0|1        waits for that state, prints the state seen
//   wizard_driver wait-text ID TEXT          waits for that text, prints the text seen
//   wizard_driver text ID                    prints a control's text; length ID prints its text length
//   wizard_driver checked ID                 prints 1 when the box is ticked, else 0
//   wizard_driver settext ID TEXT
//   wizard_driver message [BUTTON]           waits for a message box, prints its text, presses BUTTON
//                                            (ok, yes, no; default ok)
//   wizard_driver no-message                 fails when a message box is open
//   wizard_driver link-target LINK           prints the target of a shortcut (IShellLink::GetPath)
//   wizard_driver reg HIVE KEY               prints the values of a registry key (HKLM, HKCU, HKCR)
//   wizard_driver run COMMAND_LINE           runs a command line as it stands (CreateProcess), waits at most
//                                            a minute and prints its exit code
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kTitle[] = "Kestrowan Setup";
// How long a wait for a window, a page or a message box lasts before it fails. A wait ends as soon as
// what it waits for is there; under a loaded machine (./test runs this beside the sanitizer stage) an
// installation step has taken more than 15 s before its message box came.
const int kWaitMs = 60000;

HWND FindSheet() {
  HWND found = nullptr;
  EnumWindows([](HWND w, LPARAM out) -> BOOL {
    char cls[64], title[128];
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    if (!strcmp(cls, "#32770") && !strcmp(title, kTitle) && IsWindowVisible(w)) {
      *reinterpret_cast<HWND*>(out) = w;
      return FALSE;
    }
    return TRUE;
  }, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND CurrentPage(HWND sheet) {
  HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  return page;
}

std::string Text(HWND w) {
  int n = int(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0));
  std::string s(size_t(n) + 1, '\0');
  SendMessageA(w, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(&s[0]));
  s.resize(strlen(s.c_str()));
  return s;
}

HWND Control(int id) {
  HWND sheet = FindSheet();
  if (!sheet) return nullptr;
  if (id >= 0x3000 || id == IDCANCEL) return GetDlgItem(sheet, id);
  HWND page = CurrentPage(sheet);
  return page ? GetDlgItem(page, id) : nullptr;
}

int ButtonId(const char* name) {
  if (!strcmp(name, "next")) return 0x3024;
  if (!strcmp(name, "back")) return 0x3023;
  if (!strcmp(name, "finish")) return 0x3025;
  if (!strcmp(name, "cancel")) return IDCANCEL;
  return atoi(name);
}

// A visible message box of any process but the wizard itself.
HWND FindMessageBox() {
  HWND found = nullptr;
  EnumWindows([](HWND w, LPARAM out) -> BOOL {
    char cls[64], title[128];
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    if (!strcmp(cls, "#32770") && strcmp(title, kTitle) && IsWindowVisible(w)) {
      *reinterpret_cast<HWND*>(out) = w;
      return FALSE;
    }
    return TRUE;
  }, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string MessageText(HWND box) {
  std::string all;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[64];
    GetClassNameA(c, cls, sizeof cls);
    if (!_stricmp(cls, "Static") && GetWindowTextLengthA(c) > 0) {
      if (!all.empty()) all += " | ";
      all += Text(c);
    }
  }
  return all;
}

template <class F>
bool WaitFor(F f) {
  for (int t = 0; t < kWaitMs; t += 100) {
    if (f()) return true;
    Sleep(100);
  }
  return false;
}

void Click(HWND w) {
  PostMessageA(w, BM_CLICK, 0, 0);
  Sleep(300);
}

int PrintRegistry(const char* hive_name, const char* subkey) {
  HKEY hive = !strcmp(hive_name, "HKLM") ? HKEY_LOCAL_MACHINE : !strcmp(hive_name, "HKCR") ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
  HKEY key;
  if (RegOpenKeyExA(hive, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    printf("missing\n");
    return 1;
  }
  for (DWORD i = 0;; ++i) {
    char name[256], data[1024];
    DWORD name_len = sizeof name, data_len = sizeof data - 1, type = 0;
    if (RegEnumValueA(key, i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_len) != ERROR_SUCCESS) break;
    if (type == REG_DWORD)
      printf("%s=dword:%lu\n", name, *reinterpret_cast<DWORD*>(data));
    else if (type == REG_SZ) {
      data[data_len] = 0;
      printf("%s=%s\n", name[0] ? name : "@", data);
    } else
      printf("%s=type%lu\n", name, type);
  }
  RegCloseKey(key);
  return 0;
}

int LinkTarget(const char* link) {
  CoInitialize(nullptr);
  IShellLinkA* shell_link = nullptr;
  IPersistFile* file = nullptr;
  int rc = 1;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shell_link))) &&
      SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH);
    char path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(wide, STGM_READ)) && SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) {
      printf("%s\n", path);
      rc = 0;
    }
  }
  if (file) file->Release();
  if (shell_link) shell_link->Release();
  CoUninitialize();
  if (rc) printf("unreadable\n");
  return rc;
}

// Runs one command from argv[i...]; *used is the number of words it took. Returns the exit code.
int RunCommand(int argc, char** argv, int i, int* used) {
  auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : nullptr; };
  std::string cmd = argv[i];
  *used = 1;
  if (cmd == "wait-page" && arg(1)) {
    *used = 2;
    std::string want = arg(1);
    std::string seen;
    bool ok = WaitFor([&] {
      HWND sheet = FindSheet();
      HWND page = sheet ? CurrentPage(sheet) : nullptr;
      HWND title = page ? GetDlgItem(page, 500) : nullptr;
      seen = title ? Text(title) : "";
      return seen == want;
    });
    printf("%s\n", seen.c_str());
    return ok ? 0 : 1;
  }
  if (cmd == "wait-painted") {
    while (arg(*used) && std::isdigit(static_cast<unsigned char>(arg(*used)[0]))) ++*used;
    const int first = i + 1, count = *used - 1;
    bool ok = WaitFor([&] {
      HWND sheet = FindSheet();
      if (!sheet || GetUpdateRect(sheet, nullptr, FALSE)) return false;
      for (int k = 0; k < count; ++k) {
        HWND w = Control(ButtonId(argv[first + k]));
        if (!w || !IsWindowVisible(w) || GetUpdateRect(w, nullptr, FALSE)) return false;
      }
      return true;
    });
    return ok ? 0 : 1;
  }
  if (cmd == "wait-gone") {
    bool ok = WaitFor([] { return FindSheet() == nullptr; });
    return ok ? 0 : 1;
  }
  if (cmd == "next" || cmd == "back" || cmd == "cancel" || cmd == "finish" || (cmd == "click" && arg(1))) {
    if (cmd == "click") *used = 2;
    HWND w = Control(ButtonId(cmd == "click" ? arg(1) : cmd.c_str()));
    if (!w) return 1;
    Click(w);
    return 0;
  }
  if (cmd == "enabled" && arg(1)) {
    *used = 2;
    HWND w = Control(ButtonId(arg(1)));
    printf("%d\n", w && IsWindowEnabled(w) && IsWindowVisible(w) ? 1 : 0);
    return w ? 0 : 1;
  }
  if (cmd == "wait-enabled" && arg(2)) {  // waits until the control's state is the one given, prints it
    *used = 3;
    bool want = atoi(arg(2)) != 0, state = false;
    bool ok = WaitFor([&] {
      HWND w = Control(ButtonId(arg(1)));
      state = w && IsWindowEnabled(w) && IsWindowVisible(w);
      return state == want;
    });
    printf("%d\n", state ? 1 : 0);
    return ok ? 0 : 1;
  }
  if (cmd == "wait-text" && arg(2)) {  // waits until the control shows the text given, prints what it shows
    *used = 3;
    std::string seen;
    bool ok = WaitFor([&] {
      HWND w = Control(atoi(arg(1)));
      seen = w ? Text(w) : "";
      return seen == arg(2);
    });
    printf("%s\n", seen.c_str());
    return ok ? 0 : 1;
  }
  if ((cmd == "text" || cmd == "length" || cmd == "checked") && arg(1)) {
    *used = 2;
    HWND w = Control(atoi(arg(1)));
    if (!w) return 1;
    if (cmd == "text")
      printf("%s\n", Text(w).c_str());
    else if (cmd == "checked")
      printf("%d\n", SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    else
      printf("%ld\n", long(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0)));
    return 0;
  }
  if (cmd == "settext" && arg(2)) {
    *used = 3;
    HWND w = Control(atoi(arg(1)));
    if (!w) return 1;
    SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(2)));
    return 0;
  }
  if (cmd == "message") {
    const char* button = "ok";
    if (arg(1) && (!strcmp(arg(1), "ok") || !strcmp(arg(1), "yes") || !strcmp(arg(1), "no"))) {
      button = arg(1);
      *used = 2;
    }
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = FindMessageBox()) != nullptr; })) {
      printf("no message box\n");
      return 1;
    }
    Sleep(200);
    printf("%s\n", MessageText(box).c_str());
    int id = !strcmp(button, "yes") ? IDYES : !strcmp(button, "no") ? IDNO : IDOK;
    HWND b = GetDlgItem(box, id);
    if (b) Click(b); else PostMessageA(box, WM_COMMAND, id, 0);
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    return 0;
  }
  if (cmd == "no-message") {
    Sleep(500);
    HWND box = FindMessageBox();
    if (box) printf("unexpected message: %s\n", MessageText(box).c_str());
    return box ? 1 : 0;
  }
  if (cmd == "link-target" && arg(1)) {
    *used = 2;
    return LinkTarget(arg(1));
  }
  if (cmd == "reg" && arg(2)) {
    *used = 3;
    return PrintRegistry(arg(1), arg(2));
  }
  if (cmd == "run" && arg(1)) {
    *used = 2;
    std::string line = arg(1);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      printf("cannot start (error %lu)\n", GetLastError());
      return 1;
    }
    DWORD code = 0;
    bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!ended) printf("still running\n"); else printf("%lu\n", code);
    return ended ? 0 : 1;
  }
  fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}

}  // namespace

// Several commands may follow each other; the first that fails ends the run with its code.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 1; i < argc;) {
    int used = 1;
    int rc = RunCommand(argc, argv, i, &used);
    fflush(stdout);
    if (rc) return rc;
    i += used;
  }
  return 0;
}
