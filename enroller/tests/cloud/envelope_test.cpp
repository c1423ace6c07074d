// The cloud center envelope: bytes of the message form and the reading of replies.
#include "cloud/envelope.h"

#include "platform/encoding.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// A text of UTF-8 source in the ANSI code page, or "" when the code page lacks a character.
std::string Ansi(const char* utf8) {
    // Three bytes of room for each source byte plus a terminator: the two characters of 中文 are 6
    // bytes in UTF-8, so the buffer has 19, while code page 936 needs 4 and the terminator.
    std::vector<char> buffer(std::string(utf8).size() * 3 + 1, '\0');
    if (Utf8ToAnsi(utf8, buffer.data(), static_cast<int32_t>(buffer.size())) == 0) return "";
    std::string text(buffer.data());
    // A lossy conversion can still succeed, with a substitute in place of a missing character.
    // Only a text that comes back unchanged counts, and callers take "" as the sign to skip.
    return AnsiToUtf8String(text.c_str()) == utf8 ? text : "";
}

TEST(MakeMessageBody, EncodesTheCompactTextWithItsLineEnd) {
    struct Case {
        const char* text;
        const char* body;
    };
    // The first body decodes to {"k":"2"} and a line feed: the name and equals sign stay plain,
    // only the value is percent-encoded. The second text is split after \x1f because a hex escape
    // takes every hex digit that follows, and B is one.
    const Case cases[] = {
        {"2", "message=%7B%22k%22%3A%222%22%7D%0A"},
        // The escape of a control byte is encoded in turn: its backslash travels as %5C.
        {"A\x1f"
         "B",
         "message=%7B%22k%22%3A%22A%5Cu001FB%22%7D%0A"},
    };
    for (const Case& c : cases) {
        Json::Value object(Json::objectValue);
        object["k"] = c.text;
        EXPECT_EQ(MakeMessageBody(object), c.body);
    }
}

TEST(MakeMessageBody, SendsCodePage936TextsAsUtf8) {
    const std::string word = Ansi(u8"中文");
    if (word.empty())
        KELO_SKIP_MISSING(KELO_CP936) << "the ANSI code page has no Chinese characters";
    Json::Value object(Json::objectValue);
    object["operatingSystem"] = word;
    // Before encoding the text holds the ANSI bytes; on the wire three escapes per character.
    EXPECT_EQ(WriteCompactJson(object), "{\"operatingSystem\":\"" + word + "\"}\n");
    // Conversion to UTF-8 has to come before percent-encoding: 中 is D6 D0 in code page 936 and
    // would travel as %D6%D0, but the body must carry its UTF-8 bytes E4 B8 AD as %E4%B8%AD.
    EXPECT_EQ(MakeMessageBody(object),
              "message=%7B%22operatingSystem%22%3A%22%E4%B8%AD%E6%96%87%22%7D%0A");
}

TEST(WriteCompactJson, WritesMembersInByteOrderWithIntegers) {
    // The members are set out of order on purpose, so output in insertion order would fail. Zeta
    // is set last but written first, because Z (5A) sorts before g (67) by byte value.
    Json::Value object(Json::objectValue);
    object["token"] = "t";
    object["groupId"] = -1;
    object["machineName"] = "HOST";
    object["type"] = "2";
    // The largest 32-bit unsigned value must keep its sign: written through a signed 32-bit
    // integer it would come out as -1.
    object["Zeta"] = 4294967295u;
    EXPECT_EQ(WriteCompactJson(object),
              "{\"Zeta\":4294967295,\"groupId\":-1,\"machineName\":\"HOST\",\"token\":\"t\","
              "\"type\":\"2\"}\n");
}

TEST(WriteCompactJson, EscapesControlBytesAndCopiesHighBytes) {
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001F\x7f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\xD6\xD0\xCE\xC4\x80\xFF", "\"\xD6\xD0\xCE\xC4\x80\xFF\""},
        {"/<>", "\"/<>\""},
    };
    for (const Case& c : cases) {
        Json::Value object(Json::objectValue);
        // The constructor from a begin and end pointer keeps the zero byte inside "a\0b"; from a
        // plain C string the value would stop after the a.
        object["k"] = Json::Value(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(WriteCompactJson(object), std::string("{\"k\":") + c.written + "}\n")
            << "text of " << c.text.size() << " bytes";
    }
}

TEST(WriteCompactJson, WritesNestedValuesCompactly) {
    Json::Value object(Json::objectValue);
    // Indexing a null value turns it into an object, and append turns it into an array, so neither
    // needs creating first. A member that is explicitly null is written as null, not left out.
    object["b"]["y"] = true;
    object["b"]["x"] = Json::Value();
    object["a"].append(1);
    object["a"].append("s");
    EXPECT_EQ(WriteCompactJson(object), "{\"a\":[1,\"s\"],\"b\":{\"x\":null,\"y\":true}}\n");
}

TEST(ReadReplyStatus, ReadsTheStatusCodeLikeAtoi) {
    struct Case {
        const char* reply;
        int32_t status;
    };
    // Leading blanks and a sign are accepted and reading stops at the first other character, so "
    // 12abc" gives 12. Values out of range stop at INT_MAX or INT_MIN. A null or absent errorcode
    // gives 0 and still counts as parsed, so 0 alone does not show that the member was there.
    const Case cases[] = {
        {"{\"errorcode\":\"0\"}", 0},
        {"{\"errorcode\":\" 12abc\"}", 12},
        {"{\"errorcode\":\"abc\"}", 0},
        {"{\"errorcode\":\"-5\"}", -5},
        {"{\"errorcode\":\"+24\"}", 24},
        {"{\"errorcode\":\"\\t\\n304\"}", 304},
        {"{\"errorcode\":\"99999999999\"}", INT_MAX},
        {"{\"errorcode\":\"-99999999999\"}", INT_MIN},
        {"{\"errorcode\":null}", 0},
        {"{\"errormeg\":\"x\"}", 0},
        {"{\"errorcode\":7}", 7},
        {"{\"errorcode\":true}", 0},
        {"// a comment\n{\"errorcode\":\"3\"}", 3},
    };
    for (const Case& c : cases) {
        const ReplyStatus status = ReadReplyStatus(c.reply);
        EXPECT_TRUE(status.parsed) << c.reply;
        EXPECT_EQ(status.statusCode, c.status) << c.reply;
    }
}

TEST(ReadReplyStatus, RefusesWhatIsNoReplyObject) {
    // Both deep texts are well formed. The array would be refused for its root type anyway; the
    // object, 2000 levels deep, is the one that only a depth limit can refuse. Either must come
    // back as not parsed, without exhausting the stack or letting an exception out.
    const std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObject;
    for (int i = 0; i < 2000; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(2000, '}');
    // Being valid JSON is not enough: the root must be an object, and an errorcode that is itself
    // an array or object makes the whole reply unparsed, whereas a null one is accepted above.
    const std::string cases[] = {
        "",
        "<html><body>502 Bad Gateway</body></html>",
        "{\"errorcode\":\"0\"",
        "[]",
        "5",
        "\"text\"",
        "{\"errorcode\":[\"0\"]}",
        "{\"errorcode\":{}}",
        deepArray,
        deepObject,
    };
    // Only the first 60 characters go into a failure message, as the deep array alone is 200000
    // long.
    for (const std::string& reply : cases)
        EXPECT_FALSE(ReadReplyStatus(reply).parsed) << reply.substr(0, 60);
}

TEST(ReplyMemberText, GivesEscapedAndRawTextsAlikeInCodePage936) {
    const std::string raw = Ansi(u8"{\"errorcode\":\"7\",\"errormeg\":\"密码错误\"}");
    if (raw.empty())
        KELO_SKIP_MISSING(KELO_CP936) << "the ANSI code page has no Chinese characters";
    // The raw reply holds its Chinese text in code page bytes, while the escaped one is pure ASCII
    // naming the same characters by code point. Both must end as the same ANSI text, so escapes
    // need a conversion that raw bytes must not get a second time.
    const ReplyStatus fromRaw = ReadReplyStatus(raw);
    const ReplyStatus fromEscapes =
        ReadReplyStatus("{\"errorcode\":\"7\",\"errormeg\":\"\\u5bc6\\u7801\\u9519\\u8bef\"}");
    ASSERT_TRUE(fromRaw.parsed);
    ASSERT_TRUE(fromEscapes.parsed);
    EXPECT_EQ(ReplyMemberText(fromRaw.root, "errormeg"), Ansi(u8"密码错误"));
    EXPECT_EQ(ReplyMemberText(fromEscapes.root, "errormeg"), Ansi(u8"密码错误"));
}

TEST(ReplyMemberText, ReadsMembersOfEveryType) {
    const ReplyStatus status = ReadReplyStatus(
        "{\"errorcode\":\"0\",\"errormeg\":12,\"t\":true,\"f\":false,\"n\":null,\"a\":[1],"
        "\"o\":{\"k\":\"v\"},\"data\":{\"accessToken\":\"abc\"},\"s\":\"tab\\there\"}");
    ASSERT_TRUE(status.parsed);
    const Json::Value& root = status.root;
    EXPECT_EQ(ReplyMemberText(root, "errormeg"), "12");
    EXPECT_EQ(ReplyMemberText(root, "t"), "true");
    EXPECT_EQ(ReplyMemberText(root, "f"), "false");
    EXPECT_EQ(ReplyMemberText(root, "n"), "");
    EXPECT_EQ(ReplyMemberText(root, "a"), "");
    EXPECT_EQ(ReplyMemberText(root, "o"), "");
    EXPECT_EQ(ReplyMemberText(root, "missing"), "");
    EXPECT_EQ(ReplyMemberText(root, "s"), "tab\there");
    // With two keys the second is looked up inside the member named by the first. jsoncpp does not
    // allow a key lookup on an array or a string, so the type has to be checked first for the
    // cases below to give "" rather than an exception.
    EXPECT_EQ(ReplyMemberText(root, "data", "accessToken"), "abc");
    EXPECT_EQ(ReplyMemberText(root, "data", "missing"), "");
    EXPECT_EQ(ReplyMemberText(root, "a", "accessToken"), "");
    EXPECT_EQ(ReplyMemberText(root, "s", "accessToken"), "");
    EXPECT_EQ(ReplyMemberText(root, "none", "accessToken"), "");
}

}  // namespace
