#include "command_states.h"

namespace kesgui {

CommandStates ComputeCommandStates(bool a, bool f, unsigned s, bool r, unsigned c) {
  CommandStates states{};
  states.extract = a && (f || s == 1);
  states.versionProperties = a && (f || s == 1);
  states.extractZip = a && (f || s == 1);
  states.deleteVersions = a && (f || s >= 1);
  states.fileProperties = a && f && s == 1;
  states.deleteFiles = f && c >= 1;
  states.versionSubset = a && !f && s >= 1;
  states.appendVersion = a;
  states.addVersion = a;
  states.addVersionZip = a;
  states.baseFolder = a && r;
  states.close = a;
  return states;
}

}  // namespace kesgui
