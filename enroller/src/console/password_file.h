// The password of a scripted run: the first line of a file, or of standard input.
#pragma once

#include <string>

enum class PasswordFileError {
    None,
    Missing,     // no such file
    IsFolder,    // the path names a folder
    Unreadable,  // present, but it cannot be opened or read
    Empty,       // the file, or its first line, is empty
    TooLong,     // the first line is longer than the console's 259 bytes
    BadBytes,    // neither UTF-8 nor GBK
};

// Reads the first line of `file` ("-": standard input) into `password`, without its line end
// (LF or CR LF); the bytes are sent as they are, as the console sends what it reads. On an error
// `password` is left empty and nothing of the line stays in the program's buffers. `systemError`
// gets the system's error number when the file is Unreadable for a reason the system named (0
// otherwise).
PasswordFileError ReadPasswordFile(const std::string& file, std::string& password,
                                   unsigned long& systemError);

// True when users other than the file's owner may read it (group or others on Linux); always
// false on Windows, whose access lists this does not judge.
bool PasswordFileReadableByOthers(const std::string& file);
