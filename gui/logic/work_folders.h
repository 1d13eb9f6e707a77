// kesgui's own folders in the temporary folder: "kesgui<process>-<n>" holds what adding a version
// rebuilds and the engine's temporary files meanwhile, "kesdrag<process>-<n>" the files of one drag
// (process and n in hexadecimal, so that processes running at once make names of their own). While a
// folder is in use its owner holds it open, letting no one delete it; the system lets go of the folders of
// a process that was killed. A leftover is known by its name and by no one holding it, never by the
// process its name gives: under Wine every kesgui of a session may have the same process id.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kesgui {

enum class WorkFolderKind { Add, Drag };

std::string WorkFolderName(WorkFolderKind kind, std::uint32_t process, std::uint32_t n);
// Whether a name is one of kesgui's folders.
bool IsWorkFolderName(const std::string& name);
// A leftover: one of kesgui's folders that `takeOver` could take from its owner (no process holds it
// any more), whatever process its name gives, this one's too. `takeOver` is tried on kesgui's names only.
bool IsLeftoverWorkFolder(const std::string& name, const std::function<bool()>& takeOver);

}  // namespace kesgui
