// The mark files: reading the first whole one, writing one, and the candidate folders of a drive
// list.
#include "machine/mark_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "machine/fingerprint.h"

namespace {

// A file of another length does not count as a mark; the content itself is not checked.
constexpr long kMarkFileSize = 32;
// The cut cannot make a long file pass: 100 bytes are read as 64, and FingerprintFromText accepts
// just 36 characters and a line end.
constexpr size_t kFingerprintReadLimit = 64;  // more than any fingerprint's text

std::string MarkFolder(const std::string& commonFiles) {
    return commonFiles + mark_detail::PathSeparator() + "Hostsigil";
}

}  // namespace

// Opening with "wb" empties an existing file at once, so the old mark is gone even if the write
// then fails.
bool WriteMarkFile(const std::string& commonFilesFolder, const std::string& mark) {
    mark_detail::CreateFolderTree(MarkFolder(commonFilesFolder));
    const std::string path = mark_detail::MarkFile(commonFilesFolder);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(mark.data(), 1, mark.size(), f) == mark.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed after a short write too, and before the removal
    // of the partial file.
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

namespace mark_detail {

std::string MarkFile(const std::string& commonFilesFolder) {
    return MarkFolder(commonFilesFolder) + PathSeparator() + "mark.dat";
}

std::string FingerprintFile(const std::string& commonFilesFolder) {
    return MarkFolder(commonFilesFolder) + PathSeparator() + "fingerprint.dat";
}

// A missing, refused or damaged file gives "", which JudgeMarkOrigin treats as no fingerprint
// recorded, not as another machine's.
std::string ReadFingerprintFile(const std::string& commonFilesFolder) {
    const std::string path = FingerprintFile(commonFilesFolder);
    if (!IsPlainFile(path)) return std::string();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    char bytes[kFingerprintReadLimit];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    std::string fingerprint;
    fingerprint_detail::FingerprintFromText(std::string(bytes, got), fingerprint);
    return fingerprint;
}

bool WriteFingerprintFile(const std::string& commonFilesFolder, const std::string& fingerprint) {
    const std::string path = FingerprintFile(commonFilesFolder);
    // A link goes itself (what it names stays as it was), before anything is opened there.
    if (!IsPlainFile(path) && !RemoveEntry(path)) return false;
    // Without a fingerprint to write, the old file must go: left beside a new mark, it could make
    // a later run judge that mark as another machine's.
    if (fingerprint.empty()) return RemoveEntry(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written =
        std::fwrite(fingerprint.data(), 1, fingerprint.size(), f) == fingerprint.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

// Folder order is priority: the first whole mark wins, and the outputs stay untouched when there
// is none. A null `fingerprint` skips reading the file beside the mark.
bool ReadMarkFromFolders(const std::vector<std::string>& folders, std::string& mark,
                         std::string* fingerprint) {
    for (const std::string& folder : folders) {
        // Before the mark: a run that replaces the mark writes its fingerprint after it.
        const std::string beside = fingerprint ? ReadFingerprintFile(folder) : std::string();
        FILE* f = std::fopen(MarkFile(folder).c_str(), "rb");
        if (!f) continue;
        char bytes[kMarkFileSize];
        // The length is checked before reading, so a mark cut to 31 bytes or followed by a line
        // end (33) is passed over and the next folder is tried.
        const bool found = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == kMarkFileSize &&
                           std::fseek(f, 0, SEEK_SET) == 0 &&
                           std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
        std::fclose(f);
        if (found) {
            mark.assign(bytes, sizeof bytes);
            // Set together with the mark, even to "", so that the pair comes from one folder.
            if (fingerprint) *fingerprint = beside;
            return true;
        }
    }
    return false;
}

// Stores one copy, in the first existing folder that takes it. With D: and E: folders listed and
// only E:'s present, the mark goes to E:; with neither present, D:'s is created. Failure is not
// reported to the caller.
void WriteMarkToFolders(const std::vector<std::string>& folders, const std::string& mark,
                        const std::string& fingerprint) {
    // front() below needs at least one entry.
    if (folders.empty()) return;
    for (const std::string& folder : folders) {
        if (PathExists(folder) && WriteMarkFile(folder, mark)) {
            WriteFingerprintFile(folder, fingerprint);
            return;
        }
    }
    if (WriteMarkFile(folders.front(), mark)) WriteFingerprintFile(folders.front(), fingerprint);
}

// Touches only folders whose mark equals `held`; a different mark there stays with its own
// fingerprint. Passing the same text as `held` and `mark` records the fingerprint without
// rewriting the mark.
void UpdateMarkInFolders(const std::vector<std::string>& folders, const std::string& held,
                         const std::string& mark, const std::string& fingerprint) {
    for (const std::string& folder : folders) {
        std::string stored;
        if (!ReadMarkFromFolders({folder}, stored) || stored != held) continue;
        // After a failed write the fingerprint is skipped too: beside a copied mark still in
        // place, it would make that mark pass as made on this machine.
        if (mark != held && !WriteMarkFile(folder, mark)) continue;
        WriteFingerprintFile(folder, fingerprint);
    }
}

// Appends to `folders` without clearing it. For "C:\", "D:\" and system drive 'c', a fixed D: adds
// its two Common Files folders and C: adds none. The list ends at an empty entry; a null list adds
// nothing.
void MarkFoldersFromDrives(const char* driveStrings, char systemDrive,
                           bool (*isFixedDrive)(const char* root),
                           std::vector<std::string>& folders) {
    // The cast matters: toupper is undefined for negative char values other than EOF.
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    // Entries are "X:\" and their NUL; stepping by each entry's own length never leaves the list.
    for (const char* entry = driveStrings; entry && *entry; entry += std::strlen(entry) + 1) {
        if (upper(entry[0]) == upper(systemDrive) || !isFixedDrive(entry)) continue;
        folders.push_back(std::string(entry) + "Program Files\\Common Files");
        folders.push_back(std::string(entry) + "Program Files (x86)\\Common Files");
    }
}

}  // namespace mark_detail
