// What makes the two operator settings of config.xml usable: the cloud center's address and the
// trusted authority file. The bind, --check and --set all judge a value by these rules.
#pragma once

#include <string>

// What is wrong with a cloud_center value, which must be host[:port] (an optional /path after
// it), no scheme, no white space or control character, a port of 1 to 65535 when one is given.
enum class AddressFault {
    None,
    Empty,
    Scheme,     // "https://" and the like in front
    Malformed,  // white space or a control character, or no host
    BadPort,    // a port that is no number from 1 to 65535
};
AddressFault FaultOfCloudCenterAddress(const std::string& address);

// The "scheme://" the address starts with ("" when it has none).
std::string SchemeOfAddress(const std::string& address);

// What is wrong with a trusted authority file, which must be a readable file holding at least
// one PEM certificate.
enum class AuthorityFileFault {
    None,
    Missing,
    Folder,
    Empty,
    NoCertificate,  // read, but no PEM certificate in it
    Unreadable,     // there, but the process may not read it
};
AuthorityFileFault FaultOfAuthorityFile(const std::string& path);

// A settings path as the enroller resolves it: an absolute one (a leading slash or backslash,
// or a drive letter) as it is, a relative one below the base directory; "" stays "".
std::string SettingPathBelow(const std::string& baseDirectory, const std::string& path);

// The value as a cause line shows it: a control character, which would break the line, as "?".
std::string ShownValue(const std::string& value);
