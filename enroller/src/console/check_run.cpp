// --check: the way to the cloud center step by step, as a bind would take it, short of signing
// in: settings, name resolution, connection, TLS handshake. No request is sent.
#include "console/option_runs.h"

#include "cloud/bind.h"
#include "platform/cause_text.h"
#include "platform/encoding.h"
#include "cloud/transport.h"
#include "console/console.h"
#include "console/option_texts.h"

#include <string>

namespace {

void PrintStep(const char* step, const char* outcome, const std::string& detail) {
    WriteToConsole(CauseText(outcome, {CauseText(step, {}), detail}));
}

}  // namespace

int RunCheck() {
    PrintMarkCheck();
    std::string address;
    std::string cause;
    const bool settled = ReadCloudCenterAddress(".", address, cause) && cause.empty();
    PrintStep(kCheckSettings, settled ? kCheckPassed : kCheckFailed,
              settled ? "cloud_center = " + address : cause);

    CloudCall call;
    call.authorityFile = ReadTrustedAuthoritySetting(".");
    // The login's URL and connect limit: what passes here is what the bind's first request meets.
    const std::string url = CloudCenterUrl(address, "/client/login");
    std::string host;
    long port = 443;
    ReadHostAndPort(url, host, port);
    // One row per step of the way: its name, what it tries (shown when it passes), and the
    // step of the probe that fails it. Without usable settings none is tried.
    const struct {
        const char* name;
        std::string action;
        ReachStep step;
    } rows[] = {
        {kCheckResolve, ShownHost(host), ReachStep::Resolve},
        {kCheckConnect, ShownHostAndPort(host, port), ReachStep::Connect},
        {kCheckHandshake,
         call.authorityFile.empty() ? StoredTextToAnsi(kCheckTrustSystem)
                                    : CauseText(kCheckTrustFile, {call.authorityFile}),
         ReachStep::Handshake},
    };

    const ReachStep failed = settled ? ProbeCloudCenter(url, 20, call) : ReachStep::Done;
    bool reached = settled;
    for (const auto& row : rows) {
        if (!reached) {
            PrintStep(row.name, kCheckNotTried, "");
        } else if (row.step == failed) {
            PrintStep(row.name, kCheckFailed, call.cause);
            reached = false;
        } else {
            PrintStep(row.name, kCheckPassed, row.action);
        }
    }
    return settled && failed == ReachStep::Done ? 0 : 1;
}
