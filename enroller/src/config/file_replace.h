// Whole-file reads and replacements of the settings files, in the platform's own calls.
#pragma once

#include <string>

// Reads the whole file. True with `exists` false when nothing is at the path; false, with the
// system's words in `reason`, when something is there that cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, bool& exists, std::string& reason);

// Puts `bytes` at `path` as one step: written to a new file beside it, flushed to the disk and
// renamed over it, so that a reader (or a crash) meets the old file or the new one, whole. A file
// at the path that its owner made read-only is refused. False, with the system's words in
// `reason`, when the file could not be replaced; the path then holds what it held before and
// the new file is removed.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string& reason);
