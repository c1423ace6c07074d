// Stored texts on Linux: code page 936 as stored, handed out in the codeset of the process
// locale.
#include "console_text.h"

#include "encoding.h"

std::string StoredTextToAnsi(const char* cp936Text) {
    if (!cp936Text || !*cp936Text) return std::string();
    std::string text;
    // Only our own texts come here, all valid code page 936.
    if (!Cp936ToAnsi(cp936Text, text)) return cp936Text;
    return text;
}
