#include "context_menu_items.h"

#include "lang/resource_ids.h"

namespace kesgui {

std::vector<unsigned> ContextMenuItems(ContextSource source, const std::function<bool(unsigned)>& isEnabled) {
  std::vector<unsigned> items;
  auto add = [&](unsigned id) {
    if (isEnabled(id)) items.push_back(id);
  };
  add(IDM_EXTRACT);
  add(IDM_EXTRACT_ZIP);
  switch (source) {
    case ContextSource::kFileList:
      add(IDM_FILE_PROPERTIES);
      if (isEnabled(IDM_DELETE_FILES) || isEnabled(IDM_INSERT_FILES)) {
        items.push_back(0);
        add(IDM_DELETE_FILES);
        add(IDM_INSERT_FILES);
      }
      break;
    case ContextSource::kTree:
      add(IDM_DELETE_VERSIONS);
      add(IDM_VERSION_PROPERTIES);
      add(IDM_ADD_VERSION);
      break;
    case ContextSource::kVersionList:
      add(IDM_DELETE_VERSIONS);
      add(IDM_VERSION_PROPERTIES);
      add(IDM_VERSION_SUBSET);
      break;
  }
  return items;
}

}  // namespace kesgui
