// Test helpers for the machine mark suites: a scratch mark store, the kept copy as stored, the
// spare files, and running a helper program of the build.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

// Natively: a new state folder named by KELO_STATE_DIR for the object's lifetime. Under Windows
// the test's own Wine prefix is the scratch, and the machine's mark is saved and put back.
class ScratchMarkStore {
  public:
    ScratchMarkStore();
    ~ScratchMarkStore();
    ScratchMarkStore(const ScratchMarkStore&) = delete;
    ScratchMarkStore& operator=(const ScratchMarkStore&) = delete;
    // The state folder ("" under Windows).
    const std::string& Folder() const;

  private:
    struct State;  // the platform's: the folder and the variable, or the saved mark
    std::unique_ptr<State> state_;
};

// Whether `mark` has the form of a mark made here: 32 lower-case hex digits.
inline bool IsNewMark(const std::string& mark) {
    return std::regex_match(mark, std::regex("[0-9a-f]{32}"));
}

// The kept copy's bytes as stored ("<none>" when there is none): the registry value's bytes
// (without the terminator the ANSI query adds) on Windows, the whole mark file on Linux.
std::string StoredMark();
// Stores exactly `bytes` as the kept copy (a string value on Windows, `binary` for a binary one);
// `ClearStoredMark` removes it.
void SetStoredMark(const std::string& bytes, bool binary = false);
void ClearStoredMark();
// A mark as the kept copy holds it: with the newline of the Linux mark file, as is on Windows.
std::string StoredForm(const std::string& mark);
// Where the kept copy lives: the mark file natively, the registry value's name under Windows.
std::string KeptPlace();

// The spare mark files (<Common Files folder>\Hostsigil\mark.dat) of this machine; none on Linux.
std::vector<std::string> MarkFilePaths();
bool ReadWholeFile(const std::string& path, std::string& content);
bool WriteWholeFile(const std::string& path, const std::string& content);

// Runs the program `name` from the folder of the running test program, with the plain words
// `args` (no quoting) after its name; its standard output goes to `output`. Returns the exit
// code, or -1 when it could not be run.
int RunBesideTest(const std::string& name, std::string& output, const std::string& args = "");
