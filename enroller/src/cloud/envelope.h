// The cloud center's message envelope: the "message=" request form and the JSON reply status.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

// The compact JSON text the cloud center receives: members in ascending byte order of their
// names, no white space, bytes from 128 up copied as they are, control bytes escaped, and one
// line end after the outermost value. Integers are written in decimal.
std::string WriteCompactJson(const Json::Value& value);

// "message=" followed by the percent-encoded UTF-8 form of the object's compact JSON text
// (the object's texts are in the ANSI code page).
std::string MakeMessageBody(const Json::Value& object);

struct ReplyStatus {
    bool parsed = false;
    // The parsed reply; its texts are UTF-8 as received, read them with ReplyMemberText.
    Json::Value root;
    int32_t statusCode = 0;  // meaningful only when parsed
};

// Reads a reply text (ANSI code page). A reply that is not a JSON object, or whose "errorcode"
// is an array or object, counts as not parsed; so does a reply beyond the parser's nesting
// limit. The status code is the "errorcode" text read like atoi (0 when missing or null),
// saturated at the 32-bit limits.
ReplyStatus ReadReplyStatus(const std::string& replyText);

// A member's text in the ANSI code page: "" when missing, null, an array or an object;
// "true"/"false" for the literals; decimal text for numbers. Texts the cloud center sent as
// \u escapes come out the same as texts sent as raw UTF-8.
std::string ReplyMemberText(const Json::Value& object, const char* name);
std::string ReplyMemberText(const Json::Value& object, const char* outer, const char* inner);

// The leading integer of a text as atoi reads it, saturated instead of overflowing.
int32_t LeadingInteger(const std::string& text);
