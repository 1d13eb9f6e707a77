/*
 * Derives each table command's enabled flag from the window state in one pass, and
 * IsCommandEnabled answers a menu id from that result. The switch there and the fields set here
 * must cover the same ids. CommandWritesArchive is a separate list of the ids that write.
 */
#include "command_states.h"

#include "lang/resource_ids.h"

namespace kesgui {

CommandStates ComputeCommandStates(bool a, bool f, unsigned s, bool r, unsigned c, bool readOnly) {
  CommandStates states{};
  const bool w = a && !readOnly;  // the archive may be written
  // Per the declaration's parameter names: inside a version's file list any selection counts,
  // otherwise exactly one selected version.
  states.extract = a && (f || s == 1);
  states.versionProperties = a && (f || s == 1);
  states.extractZip = a && (f || s == 1);
  // Unlike extraction, deleting versions accepts several selected versions.
  states.deleteVersions = w && (f || s >= 1);
  states.fileProperties = a && f && s == 1;
  // Deleting files counts the list view's own selection (the fifth parameter), not the selected
  // count.
  states.deleteFiles = w && f && c >= 1;
  states.insertFiles = w;
  states.versionSubset = a && !f && s >= 1;
  states.appendVersion = w;
  states.addVersion = w;
  states.addVersionZip = w;
  // Not tied to write access, so the base folder stays available for a read-only archive.
  states.baseFolder = a && r;
  states.close = a;
  return states;
}

bool IsCommandEnabled(const CommandStates& s, unsigned id) {
  switch (id) {
    case IDM_EXTRACT: return s.extract;
    case IDM_VERSION_PROPERTIES: return s.versionProperties;
    case IDM_EXTRACT_ZIP: return s.extractZip;
    case IDM_DELETE_VERSIONS: return s.deleteVersions;
    case IDM_FILE_PROPERTIES: return s.fileProperties;
    case IDM_DELETE_FILES: return s.deleteFiles;
    case IDM_INSERT_FILES: return s.insertFiles;
    case IDM_VERSION_SUBSET: return s.versionSubset;
    case IDM_APPEND_VERSION: return s.appendVersion;
    case IDM_ADD_VERSION: return s.addVersion;
    case IDM_ADD_VERSION_ZIP: return s.addVersionZip;
    case IDM_BASE_FOLDER: return s.baseFolder;
    case IDM_CLOSE: return s.close;
    default: return true;
  }
}

bool CommandWritesArchive(unsigned id) {
  switch (id) {
    case IDM_DELETE_VERSIONS:
    case IDM_DELETE_FILES:
    // IDM_DELETE_KEY has no entry in IsCommandEnabled, so it falls to that default; for a
    // read-only archive only this list refuses it.
    case IDM_DELETE_KEY:
    case IDM_INSERT_FILES:
    case IDM_APPEND_VERSION:
    case IDM_ADD_VERSION:
    case IDM_ADD_VERSION_ZIP: return true;
    default: return false;
  }
}

}  // namespace kesgui
