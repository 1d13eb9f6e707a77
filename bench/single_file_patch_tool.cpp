// The applying half of the single-file patch bench (bench/run-single-file-patch-bench), the building
// half being kescon's BuildPatch command:
//   single_file_patch_tool apply OLD PATCH OUT
// applies PATCH to OLD with ApplyMonofilePatch into OUT's folder and gives the rebuilt file the name
// OUT. Exit code 0 on success.
#include <cstdio>
#include <filesystem>
#include <string>

#include "interfaces/patch_apply.h"
#include "interfaces/patch_info.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "apply") {
    std::fprintf(stderr, "usage: %s apply OLD PATCH OUT\n", argv[0]);
    return 2;
  }
  char targetName[300];
  if (!GetKswMonoPatchInfoStruct(argv[3], nullptr, nullptr, 0, nullptr, targetName, sizeof targetName, nullptr, 0, 0,
                                 nullptr, 0, nullptr, nullptr, nullptr, 0)) {
    std::fprintf(stderr, "not a patch: %s\n", argv[3]);
    return 1;
  }
  const fs::path out = fs::absolute(argv[4]);
  const fs::path folder = out.parent_path() / ".single-file-patch-out";
  fs::create_directories(folder);
  char text[1024];
  int moment = 0, number = 0;
  if (!ApplyMonofilePatch(argv[2], 1, argv[3], folder.string().c_str(), &moment, &number, text, sizeof text)) {
    std::fprintf(stderr, "apply failed: moment %d, error %d: %s\n", moment, number, text);
    return 1;
  }
  fs::rename(folder / targetName, out);
  return 0;
}
