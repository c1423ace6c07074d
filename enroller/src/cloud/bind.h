// The bind run: address from the configuration, login, registration upload, logout.
#pragma once

#include <cstdint>
#include <string>

// Enrols this server under the console's account. True when enrolled. The error code starts
// at -10; every failing step sets the code and message it reports (see CloudLogin) and ends the
// run. A missing config.xml (or cloud_center var) gives -1 and its message, with no traffic.
// Reads the trusted authority setting (var cloud_center_ca, a file path, relative to the base
// directory) from the same file before the first request.
bool RunBind(const std::string& baseDirectory, std::string& errorMessage, int32_t& errorCode);
// The same, with the cause of the failed step for the operator in `cause` (one line, ANSI; ""
// on success or when the step knew none, as for a refusal by the cloud center, which carries
// its own message).
bool RunBind(const std::string& baseDirectory, std::string& errorMessage, int32_t& errorCode,
             std::string& cause);

// Reads the cloud center address (var cloud_center of config.xml below the base directory).
// False, with the cause line in `cause`, when the file or the setting cannot be read (the run
// stops there). True otherwise, with `cause` saying what is wrong with the value itself when it
// is empty or not of the form host[:port] (the run still takes it), else "".
bool ReadCloudCenterAddress(const std::string& baseDirectory, std::string& address,
                            std::string& cause);

// The trusted authority file named by config.xml below the base directory, resolved against
// it when relative; "" when the setting is missing or empty.
std::string ReadTrustedAuthoritySetting(const std::string& baseDirectory);
