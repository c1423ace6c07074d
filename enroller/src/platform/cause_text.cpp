// Filling a cause text's places. The values go in after the conversion, so a path is never
// converted twice; "%" cannot be a trail byte of code page 936, so the places are found safely.
#include "platform/cause_text.h"

#include "platform/encoding.h"

std::string CauseText(const char* cp936Text, std::initializer_list<std::string> ansiValues) {
    const std::string text = StoredTextToAnsi(cp936Text);
    std::string line;
    line.reserve(text.size() + 64);
    auto value = ansiValues.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' &&
            value != ansiValues.end()) {
            line += *value++;
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}
