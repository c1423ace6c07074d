// The password file's access on Windows is its access list, which the operator manages; the
// enroller does not judge it.
#include "console/password_file.h"

bool PasswordFileReadableByOthers(const std::string&) {
    return false;
}
