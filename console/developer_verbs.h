// kescon's developer verbs: a first argument naming one of them (compared without regard to case,
// and only when the line has the verb's minimum number of arguments) runs a self-test or a single-file
// patch function instead of a command.
#pragma once

namespace kescon {

// True when argv[1] named a verb that ran; *exitCode then holds the verb's exit code.
bool RunDeveloperVerb(int argc, char** argv, int* exitCode);

}  // namespace kescon
