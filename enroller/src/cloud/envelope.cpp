// The cloud center's message envelope: the compact JSON writer, the "message=" form and the
// reading of replies.
#include "cloud/envelope.h"

#include "platform/encoding.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

void AppendQuoted(const std::string& text, std::string& out) {
    out += '"';
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    // Bytes from 128 up are part of ANSI multi-byte characters: copied, never
                    // turned into \u escapes, so the UTF-8 conversion afterwards sees them whole.
                    out += ch;
                }
        }
    }
    out += '"';
}

void AppendValue(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::nullValue:
            out += "null";
            break;
        case Json::intValue:
            out += Json::valueToString(value.asLargestInt());
            break;
        case Json::uintValue:
            out += Json::valueToString(value.asLargestUInt());
            break;
        case Json::realValue:
            out += Json::valueToString(value.asDouble());
            break;
        case Json::booleanValue:
            out += value.asBool() ? "true" : "false";
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            AppendQuoted(std::string(begin, end), out);
            break;
        }
        case Json::arrayValue: {
            out += '[';
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i) out += ',';
                AppendValue(value[i], out);
            }
            out += ']';
            break;
        }
        case Json::objectValue: {
            std::vector<std::string> names = value.getMemberNames();
            std::sort(names.begin(), names.end());  // byte order: char_traits compares unsigned
            out += '{';
            for (size_t i = 0; i < names.size(); ++i) {
                if (i) out += ',';
                AppendQuoted(names[i], out);
                out += ':';
                AppendValue(value[names[i]], out);
            }
            out += '}';
            break;
        }
    }
}

// The member of an object, or null when the value is no object or lacks it (the const
// operator[] of JsonCpp asserts on non-objects).
const Json::Value& Member(const Json::Value& object, const char* name) {
    static const Json::Value kNull;
    if (!object.isObject()) return kNull;
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : kNull;
}

std::string TextOf(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue: {
            // Parsed from UTF-8, \u escapes included; the program's texts are ANSI.
            std::string ansi;  // "" when it cannot be converted
            Utf8ToAnsiString(value.asString().c_str(), ansi);
            return ansi;
        }
        case Json::booleanValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return value.asString();
        default:
            return std::string();
    }
}

}  // namespace

std::string WriteCompactJson(const Json::Value& value) {
    std::string out;
    AppendValue(value, out);
    out += '\n';
    return out;
}

std::string MakeMessageBody(const Json::Value& object) {
    const std::string utf8 = AnsiToUtf8String(WriteCompactJson(object).c_str());
    return "message=" + UrlEncodeText(utf8.c_str());
}

int32_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative)
        return magnitude > static_cast<long long>(INT_MAX) ? INT_MIN
                                                           : static_cast<int32_t>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int32_t>(magnitude);
}

ReplyStatus ReadReplyStatus(const std::string& replyText) {
    ReplyStatus status;
    // Parsed as UTF-8 so that texts sent raw and texts sent as \u escapes end up alike;
    // member texts go back to the ANSI code page as they are read.
    const std::string utf8 = AnsiToUtf8String(replyText.c_str());
    Json::Value root;
    try {
        Json::Reader reader;
        if (!reader.parse(utf8, root)) return status;
    } catch (const Json::Exception&) {
        // The reader throws past its nesting limit: such a reply is as unreadable as any other.
        return status;
    }
    if (!root.isObject()) return status;
    const Json::Value& code = Member(root, "errorcode");
    if (code.isArray() || code.isObject()) return status;
    status.statusCode = LeadingInteger(TextOf(code));
    status.root = std::move(root);
    status.parsed = true;
    return status;
}

std::string ReplyMemberText(const Json::Value& object, const char* name) {
    return TextOf(Member(object, name));
}

std::string ReplyMemberText(const Json::Value& object, const char* outer, const char* inner) {
    return TextOf(Member(Member(object, outer), inner));
}
