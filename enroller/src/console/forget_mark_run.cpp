// --forget-mark: the machine mark removed from every place the enroller keeps it, for an image
// that is about to be sealed and cloned (each clone's first bind then makes its own mark).
#include "console/option_runs.h"

#include "platform/cause_text.h"
#include "platform/encoding.h"
#include "console/console.h"
#include "console/option_texts.h"
#include "machine/machine_mark.h"
#include "platform/system_error.h"

#include <string>
#include <vector>

int RunForgetMark() {
    std::vector<std::string> removed;
    std::vector<std::string> failed;
    const bool forgotten = ForgetMachineMark(removed, failed);
    for (const std::string& place : removed) WriteToConsole(CauseText(kMarkRemoved, {place}));
    for (const std::string& place : failed)
        WriteToConsoleError(CauseText(kMarkNotRemoved, {place}));
    // The places of the mark are the machine's: without its full rights they seldom give way.
    if (!failed.empty() && !HasAdministrativeRights()) WriteToConsoleError(RightsAdvice() + "\n");
    if (removed.empty() && failed.empty())
        WriteToConsole(StoredTextToAnsi(kMarkNone));
    else if (forgotten)
        WriteToConsole(StoredTextToAnsi(kMarkNextBind));
    return forgotten ? 0 : 1;
}
