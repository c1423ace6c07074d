// The machine's fingerprint: the SMBIOS table's type 1 UUID in its text form, tables that are
// short, malformed or without one, and the texts that count as a fingerprint.
#include "machine/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The UUID bytes as a 2.6 table stores them: the first three fields little-endian.
const Bytes kUuidBytes = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                          0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01};
const char kUuidText[] = "11223344-5566-7788-99aa-bbccddeeff01";

// A structure: type, formatted length, handle, the rest of its formatted part, its strings.
Bytes Structure(unsigned char type, const Bytes& formatted, const std::vector<std::string>& strings,
                unsigned char length = 0) {
    Bytes s = {type, length ? length : static_cast<unsigned char>(4 + formatted.size()), 0x00,
               type};
    s.insert(s.end(), formatted.begin(), formatted.end());
    for (const std::string& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

// The type 1 structure of SMBIOS 2.4 (27 bytes): maker, product, version, serial, the UUID, the
// wake-up type, SKU and family.
Bytes SystemInformation(const Bytes& uuid = kUuidBytes) {
    Bytes formatted = {1, 2, 3, 4};
    formatted.insert(formatted.end(), uuid.begin(), uuid.end());
    formatted.insert(formatted.end(), {6, 5, 6});
    return Structure(1, formatted, {"Maker", "Server", "1.0", "S-1", "SKU", "Family"});
}

Bytes Bios() {
    return Structure(0, {1, 2, 0, 0xe0, 3, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0},
                     {"Vendor", "1.2", "2024"});
}

Bytes EndOfTable() {
    return Structure(127, {}, {});
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// GetSystemFirmwareTable's buffer: its 8-byte header (version 2.6), then the table.
Bytes Raw(const Bytes& table, uint32_t length) {
    Bytes raw = {0,
                 2,
                 6,
                 0,
                 static_cast<unsigned char>(length),
                 static_cast<unsigned char>(length >> 8),
                 static_cast<unsigned char>(length >> 16),
                 static_cast<unsigned char>(length >> 24)};
    raw.insert(raw.end(), table.begin(), table.end());
    return raw;
}

TEST(SmbiosTable, GivesTheFirstType1UuidInItsTextForm) {
    struct Case {
        const char* what;
        Bytes table;
    };
    const Case cases[] = {
        {"type 1 first", Join({SystemInformation(), EndOfTable()})},
        {"after a structure with strings", Join({Bios(), SystemInformation(), EndOfTable()})},
        {"after one without strings",
         Join({Structure(32, {0, 0, 0, 0, 0, 0, 0}, {}), SystemInformation()})},
        {"without an end structure", Join({Bios(), SystemInformation()})},
        {"the first of two", Join({SystemInformation(), SystemInformation(Bytes(16, 0x42))})},
    };
    for (const Case& c : cases) {
        std::string uuid = "untouched";
        EXPECT_TRUE(fingerprint_detail::UuidFromSmbiosTable(c.table.data(), c.table.size(), uuid))
            << c.what;
        EXPECT_EQ(uuid, kUuidText) << c.what;
    }
}

TEST(SmbiosTable, ShortMalformedOrWithoutType1GivesNone) {
    const Bytes whole = Join({Bios(), SystemInformation(), EndOfTable()});
    const Bytes bios = Bios();
    Bytes badLength = Bios();
    badLength[1] = 3;  // shorter than a structure's header
    Bytes pastEnd = Join({Bios(), SystemInformation()});
    pastEnd[bios.size() + 1] = 200;  // the type 1 structure would run past the table
    Bytes unterminated = Bios();
    unterminated.pop_back();
    unterminated.pop_back();  // its strings never end
    struct Case {
        const char* what;
        Bytes table;
    };
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", {1, 27, 0}},
        {"cut in the BIOS structure", Bytes(whole.begin(), whole.begin() + 10)},
        {"cut before the UUID's end", Bytes(whole.begin(), whole.begin() + bios.size() + 20)},
        {"no type 1", Join({Bios(), EndOfTable()})},
        {"type 1 after the end structure", Join({Bios(), EndOfTable(), SystemInformation()})},
        {"a length under 4", Join({badLength, SystemInformation()})},
        {"a structure past the end", pastEnd},
        {"strings without their end", Join({unterminated, SystemInformation()})},
        // SMBIOS 2.0: the type 1 structure ends before the UUID.
        {"type 1 without a UUID field",
         Join({Structure(1, {1, 2, 3, 4}, {"M", "P", "V", "S"}), SystemInformation()})},
    };
    for (const Case& c : cases) {
        std::string uuid = "untouched";
        EXPECT_FALSE(fingerprint_detail::UuidFromSmbiosTable(c.table.data(), c.table.size(), uuid))
            << c.what;
        EXPECT_EQ(uuid, "untouched") << c.what;
    }
    std::string uuid = "untouched";
    EXPECT_FALSE(fingerprint_detail::UuidFromSmbiosTable(nullptr, 40, uuid));
    EXPECT_EQ(uuid, "untouched");
}

TEST(SmbiosTable, TheFirmwareBufferNamesTheTablesLength) {
    const Bytes table = Join({Bios(), SystemInformation(), EndOfTable()});
    std::string uuid = "untouched";
    Bytes raw = Raw(table, static_cast<uint32_t>(table.size()));
    EXPECT_TRUE(fingerprint_detail::UuidFromRawSmbios(raw.data(), raw.size(), uuid));
    EXPECT_EQ(uuid, kUuidText);

    const Bytes bios = Bios();
    const struct {
        const char* what;
        Bytes raw;
    } none[] = {
        {"no header", {0, 2, 6}},
        {"header alone", Raw({}, 0)},
        {"a length past the buffer", Raw(table, static_cast<uint32_t>(table.size() + 1))},
        {"a huge length", Raw(table, 0xffffffffu)},
        {"a length that ends before type 1", Raw(table, static_cast<uint32_t>(bios.size()))},
    };
    for (const auto& c : none) {
        uuid = "untouched";
        EXPECT_FALSE(fingerprint_detail::UuidFromRawSmbios(c.raw.data(), c.raw.size(), uuid))
            << c.what;
        EXPECT_EQ(uuid, "untouched") << c.what;
    }
}

TEST(FingerprintText, AUuidInEitherCaseCountsPlaceholdersDoNot) {
    const std::pair<std::string, const char*> fingerprints[] = {
        {"11223344-5566-7788-99aa-bbccddeeff01", "11223344-5566-7788-99aa-bbccddeeff01"},
        {"4C4C4544-0042-3510-8056-B4C04F395931\n", "4c4c4544-0042-3510-8056-b4c04f395931"},
    };
    for (const auto& c : fingerprints) {
        std::string fingerprint = "untouched";
        EXPECT_TRUE(fingerprint_detail::FingerprintFromText(c.first, fingerprint)) << c.first;
        EXPECT_EQ(fingerprint, c.second);
    }
    const std::string none[] = {
        "",
        "\n",
        "11223344-5566-7788-99aa-bbccddeeff0",    // short
        "11223344-5566-7788-99aa-bbccddeeff012",  // long
        "11223344-5566-7788-99aa-bbccddeeff01\n\n",
        " 11223344-5566-7788-99aa-bbccddeeff01",
        "11223344x5566-7788-99aa-bbccddeeff01",  // not a dash
        "1122334g-5566-7788-99aa-bbccddeeff01",  // not hexadecimal
        "112233445566778899aabbccddeeff01",      // no dashes
        std::string("11223344-5566-7788-99aa-bbccddeeff01", 20) + std::string(16, '\0'),
        "00000000-0000-0000-0000-000000000000",
        "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF\n",
        "03000200-0400-0500-0006-000700080009",
        "00020003-0004-0005-0006-000700080009",
    };
    for (const std::string& text : none) {
        std::string fingerprint = "untouched";
        EXPECT_FALSE(fingerprint_detail::FingerprintFromText(text, fingerprint)) << text;
        EXPECT_EQ(fingerprint, "untouched");
    }
}

// A placeholder in a real table gives the machine no fingerprint.
TEST(FingerprintText, APlaceholderFromTheTableIsNone) {
    for (unsigned char fill : {0x00, 0xff}) {
        const Bytes table = SystemInformation(Bytes(16, fill));
        std::string uuid, fingerprint = "untouched";
        ASSERT_TRUE(fingerprint_detail::UuidFromSmbiosTable(table.data(), table.size(), uuid));
        EXPECT_FALSE(fingerprint_detail::FingerprintFromText(uuid, fingerprint)) << uuid;
        EXPECT_EQ(fingerprint, "untouched");
    }
    const Bytes ami = SystemInformation({0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06,
                                         0x00, 0x07, 0x00, 0x08, 0x00, 0x09});
    std::string uuid;
    ASSERT_TRUE(fingerprint_detail::UuidFromSmbiosTable(ami.data(), ami.size(), uuid));
    EXPECT_EQ(uuid, "03000200-0400-0500-0006-000700080009");
    EXPECT_TRUE(fingerprint_detail::IsPlaceholderUuid(uuid));
}

}  // namespace
