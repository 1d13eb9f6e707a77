#include "name_checks.h"

#include "path_join.h"

namespace packlaunch {
namespace {

bool IsDeviceName(std::string_view component) {
  // Windows takes the part before the first dot, without trailing spaces, as the device name.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices)
    if (EqualNoCase(base, device)) return true;
  if (base.size() == 4 && (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT"))) {
    unsigned char digit = static_cast<unsigned char>(base[3]);
    // 1-9, and the superscript digits of the ANSI code page, which Windows takes as the same devices.
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

}  // namespace

bool IsSafeComponent(std::string_view component) {
  if (component.empty()) return false;
  bool only_dots_and_spaces = true;
  for (char ch : component) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
        c == '/' || c == '\\')
      return false;
    if (c != '.' && c != ' ') only_dots_and_spaces = false;
  }
  if (only_dots_and_spaces) return false;
  if (component.back() == '.' || component.back() == ' ') return false;
  return !IsDeviceName(component);
}

namespace {

bool AllComponentsSafe(std::string_view path) {
  size_t start = 0;
  while (true) {
    size_t sep = path.find('\\', start);
    std::string_view part = path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!IsSafeComponent(part)) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

}  // namespace

bool CheckEntryName(std::string_view raw, CheckedEntryName* out) {
  std::string name(raw);
  for (char& c : name)
    if (c == '/') c = '\\';
  bool folder = !name.empty() && name.back() == '\\';
  if (folder) name.pop_back();
  // Absolute, drive and UNC forms all begin with a backslash or hold a ':'; both fail the component test.
  if (name.empty() || !AllComponentsSafe(name)) return false;
  out->relative = std::move(name);
  out->folder = folder;
  return true;
}

bool IsValidProgramGroupName(std::string_view name) {
  return !name.empty() && AllComponentsSafe(name);
}

bool IsProgramFileName(std::string_view name) {
  static const char* const kEndings[] = {
      // programs, drivers and installer packages
      ".exe", ".dll", ".sys", ".drv", ".ocx", ".cpl", ".scr", ".com", ".pif", ".msi", ".msp", ".mst",
      ".application", ".appref-ms", ".gadget", ".xbap", ".inf",
      // scripts and their hosts' files
      ".bat", ".cmd", ".js", ".jse", ".vb", ".vbs", ".vbe", ".wsf", ".wsh", ".wsc", ".sct", ".ps1", ".psm1",
      ".psd1", ".ps1xml", ".psc1", ".jar",
      // opened by the shell as code, or as a pointer to a program or a command
      ".hta", ".chm", ".hlp", ".url", ".website", ".lnk", ".scf", ".shb", ".shs", ".reg", ".msc",
      ".settingcontent-ms"};
  for (const char* ending : kEndings)
    if (EndsWithNoCase(name, ending)) return true;
  return false;
}

}  // namespace packlaunch
