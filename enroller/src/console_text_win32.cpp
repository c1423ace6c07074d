// Stored texts on Windows: code page 936 is the ANSI code page of the servers, so no conversion.
#include "console_text.h"

std::string StoredTextToAnsi(const char* cp936Text) {
    return cp936Text ? cp936Text : "";
}
