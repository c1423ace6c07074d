// A system error as the operator reads it: the system's own words for its number, and what to
// do when the process lacks the rights for what it tried.
#pragma once

#include <string>

// The system's text for an error number, in the ANSI code page, on one line and never empty:
// on Windows FormatMessage's text (in the system's language) followed by the number in hex, as
// "Access is denied. (0x00000005)", or the number alone when the system has no text for it;
// elsewhere strerror's text for the errno value under the process's locale (its language where
// the system has a translation, in its codeset).
std::string SystemErrorText(unsigned long error);

// The calling thread's last system error: GetLastError on Windows (which the C run-time's file
// functions set as well), errno elsewhere.
unsigned long LastSystemError();

// Whether the error says the process lacked the rights for what it tried (Windows: access
// denied, a privilege not held; elsewhere EACCES, EPERM).
bool IsLackOfRights(unsigned long error);

// Whether the process runs with the machine's full rights (root; a member of the
// Administrators group whose token is elevated).
bool HasAdministrativeRights();

// The line (ANSI, without a line end) that tells the operator to run the program again with
// those rights: as root, or as an administrator.
std::string RightsAdvice();
