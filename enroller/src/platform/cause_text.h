// Cause lines made from a stored text and the variable parts the failed step knew.
#pragma once

#include <initializer_list>
#include <string>

// The cause text (stored in code page 936) in the ANSI code page, each "%s" in turn replaced by
// the next of `ansiValues` (paths, addresses, numbers: already ANSI); a "%s" past the values stays.
std::string CauseText(const char* cp936Text, std::initializer_list<std::string> ansiValues);
