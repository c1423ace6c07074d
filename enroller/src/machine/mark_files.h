// The Windows mark store's spare copies: mark.dat in a Hostsigil folder below the Common Files
// folders of the fixed drives other than the system drive, each with fingerprint.dat beside it
// (the UUID of the machine that made the mark, 36 characters without line end). The logic is
// portable and tested natively on real folders; its few shell calls are the Windows store's (the
// native tests bring their own).
#pragma once

#include <string>
#include <vector>

// Writes `mark` as the whole of <folder>\Hostsigil\mark.dat, creating the folders as needed.
// False when the file cannot be opened or fully written (a partial file is removed).
bool WriteMarkFile(const std::string& commonFilesFolder, const std::string& mark);

// The candidate Common Files folders: per fixed drive other than the system drive, in drive
// order, "<root>Program Files\Common Files" then "<root>Program Files (x86)\Common Files".
// `folders` is replaced; false when it is empty or the drives cannot be listed. Windows only.
bool ListMarkFolders(std::vector<std::string>& folders);

namespace mark_detail {

// <folder>\Hostsigil\mark.dat.
std::string MarkFile(const std::string& commonFilesFolder);
// <folder>\Hostsigil\fingerprint.dat.
std::string FingerprintFile(const std::string& commonFilesFolder);
// The fingerprint beside that folder's mark.dat; "" when there is none or it holds none (not a
// plain file, read through no link, or not exactly a fingerprint's text).
std::string ReadFingerprintFile(const std::string& commonFilesFolder);
// Writes fingerprint.dat, or removes it for an empty `fingerprint`. A link or an empty folder in
// its place is removed first, never followed; a folder with content stays, and then false.
bool WriteFingerprintFile(const std::string& commonFilesFolder, const std::string& fingerprint);
// The first file of exactly 32 bytes in list order, and when asked the fingerprint beside it
// (read before the mark); false, both untouched, when none.
bool ReadMarkFromFolders(const std::vector<std::string>& folders, std::string& mark,
                         std::string* fingerprint = nullptr);
// The first existing folder that takes the file, else the first candidate (created); the
// fingerprint is written beside the mark that was written ("": none left there).
void WriteMarkToFolders(const std::vector<std::string>& folders, const std::string& mark,
                        const std::string& fingerprint = std::string());
// Each folder whose mark.dat holds exactly `held`: `mark` written there when it differs, and
// `fingerprint` beside it.
void UpdateMarkInFolders(const std::vector<std::string>& folders, const std::string& held,
                         const std::string& mark, const std::string& fingerprint);
void MarkFoldersFromDrives(const char* driveStrings, char systemDrive,
                           bool (*isFixedDrive)(const char* root),
                           std::vector<std::string>& folders);

// The shell calls: SHCreateDirectoryEx and PathFileExists on Windows.
char PathSeparator();
void CreateFolderTree(const std::string& folder);
bool PathExists(const std::string& path);
// A file that is neither a folder nor a link (Windows: no reparse point).
bool IsPlainFile(const std::string& path);
// Removes a file, a link (itself) or an empty folder; true when nothing is left there.
bool RemoveEntry(const std::string& path);

}  // namespace mark_detail
