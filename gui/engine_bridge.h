// kesgui's calls into the engine that it contains: the two start prefixes that run engine commands
// without a window, the engine settings, and the archive check of the window.
#pragma once
#include <string>

namespace kesgui {

// "RunCommandLine " rest: the command-line processor on "kescon " + rest; 0 success, 1 failure.
int RunCommandLineText(const char* rest);
// "DoRemix " rest: the rebuild command m on rest; 1 success, 0 failure.
int RunRemixText(const char* rest);
// Whether the engine can open the file as an archive (the reason in *error when not).
bool EngineCanOpenArchive(const char* path, std::string* error);
void FreeEngineVirtualFiles();
void PushEngineSettings(const char* tempPath, bool useTempPath, bool limitMemory, unsigned memoryKb);

}  // namespace kesgui
