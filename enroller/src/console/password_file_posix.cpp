// The password file's access on Linux: its mode bits.
#include "console/password_file.h"

#include <sys/stat.h>

bool PasswordFileReadableByOthers(const std::string& file) {
    if (file == "-") return false;
    struct stat info;
    return stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
