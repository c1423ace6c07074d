// --check: the way to the cloud center step by step, as a bind would take it, short of signing
// in: settings, name resolution, connection, TLS handshake. No request is sent.
#include "console/option_runs.h"

#include "cloud/bind.h"
#include "cloud/cause_text.h"
#include "platform/encoding.h"
#include "cloud/failure_cause.h"
#include "cloud/transport.h"
#include "console/console.h"
#include "console/option_texts.h"

#include <string>

namespace {

// Host and port of an address host[:port][/path] (a bracketed IPv6 host keeps its brackets).
void SplitAddress(const std::string& address, std::string& host, std::string& port) {
    const std::string hostPort = address.substr(0, address.find('/'));
    const size_t close = hostPort[0] == '[' ? hostPort.find(']') : 0;
    const size_t colon = hostPort.find(':', close == std::string::npos ? 0 : close);
    host = hostPort.substr(0, colon);
    port = colon == std::string::npos ? "443" : hostPort.substr(colon + 1);
}

void PrintStep(const char* step, const char* outcome, const std::string& detail) {
    WriteToConsole(CauseText(outcome, {CauseText(step, {}), detail}));
}

}  // namespace

int RunCheck() {
    PrintMarkCheck();
    std::string address;
    std::string cause;
    const char* const steps[] = {kCheckResolve, kCheckConnect, kCheckHandshake};
    if (!ReadCloudCenterAddress(".", address, cause) || !cause.empty()) {
        PrintStep(kCheckSettings, kCheckFailed, cause);
        for (const char* step : steps) PrintStep(step, kCheckNotTried, "");
        return 1;
    }
    PrintStep(kCheckSettings, kCheckPassed, "cloud_center = " + address);

    const std::string authorityFile = ReadTrustedAuthoritySetting(".");
    SetTrustedAuthorityFile(authorityFile);
    std::string host;
    std::string port;
    SplitAddress(address, host, port);
    const std::string details[] = {host, host + ":" + port,
                                   authorityFile.empty()
                                       ? StoredTextToAnsi(kCheckTrustSystem)
                                       : CauseText(kCheckTrustFile, {authorityFile})};

    TakeFailureCause();
    // The login's URL and connect limit: what passes here is what the bind's first request meets.
    const ReachStep failed = ProbeCloudCenter("https://" + address + "/client/login", 20);
    const ReachStep order[] = {ReachStep::Resolve, ReachStep::Connect, ReachStep::Handshake};
    bool reached = true;
    for (int i = 0; i < 3; ++i) {
        if (!reached) {
            PrintStep(steps[i], kCheckNotTried, "");
        } else if (order[i] == failed) {
            PrintStep(steps[i], kCheckFailed, TakeFailureCause());
            reached = false;
        } else {
            PrintStep(steps[i], kCheckPassed, details[i]);
        }
    }
    return failed == ReachStep::Done ? 0 : 1;
}
