// The Windows mark store's spare copies: mark.dat in a Hostsigil folder below the Common Files
// folders of the fixed drives other than the system drive. The logic is portable and tested
// natively on real folders; its few shell calls are the Windows store's (the native tests bring
// their own).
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
// The first file of exactly 32 bytes in list order; false, `mark` untouched, when none.
bool ReadMarkFromFolders(const std::vector<std::string>& folders, std::string& mark);
// The first existing folder that takes the file, else the first candidate (created).
void WriteMarkToFolders(const std::vector<std::string>& folders, const std::string& mark);
void MarkFoldersFromDrives(const char* driveStrings, char systemDrive,
                           bool (*isFixedDrive)(const char* root),
                           std::vector<std::string>& folders);

// The shell calls: SHCreateDirectoryEx and PathFileExists on Windows.
char PathSeparator();
void CreateFolderTree(const std::string& folder);
bool PathExists(const std::string& path);

}  // namespace mark_detail
