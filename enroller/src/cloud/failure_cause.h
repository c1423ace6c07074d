// The cause of a failed bind step as the operator reads it: one line, in the console's code page.
#pragma once

#include <string>

// Records the cause of the step that failed, replacing any earlier one. Safe from any thread.
void NoteFailureCause(const std::string& ansiLine);
// The recorded cause ("" when none), and forgets it.
std::string TakeFailureCause();
