// kesgui's own folders in the temporary folder: "kesgui<process>-<n>" holds what adding a version
// rebuilds and the engine's temporary files meanwhile, "kesdrag<process>-<n>" the files of one drag
// (process and n in hexadecimal). A process that was killed leaves its folders behind; they are known
// by their names and removed once their process is gone.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kesgui {

enum class WorkFolderKind { Add, Drag };

std::string WorkFolderName(WorkFolderKind kind, std::uint32_t process, std::uint32_t n);
// The process a folder of this name belongs to: false for a name that is not one of kesgui's folders.
bool WorkFolderProcess(const std::string& name, std::uint32_t* process);
// A leftover: a folder of kesgui's whose process is neither this one nor a running one.
bool IsLeftoverWorkFolder(const std::string& name, std::uint32_t self,
                          const std::function<bool(std::uint32_t process)>& running);

}  // namespace kesgui
