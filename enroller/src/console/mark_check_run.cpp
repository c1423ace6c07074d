// --check's line for the machine mark: where the stored mark was made, as its fingerprint and
// this machine's tell (machine/machine_mark.h). Nothing is written.
#include "console/option_runs.h"

#include "platform/cause_text.h"
#include "console/console.h"
#include "console/option_texts.h"
#include "machine/machine_mark.h"

#include <string>

void PrintMarkCheck() {
    std::string stored;
    std::string machine;
    switch (CheckMachineMark(stored, machine)) {
        case MarkOrigin::None:
            WriteToConsole(CauseText(kCheckMarkNone, {}));
            break;
        case MarkOrigin::ThisMachine:
            WriteToConsole(CauseText(kCheckMarkThisMachine, {machine}));
            break;
        case MarkOrigin::Unrecorded:
            WriteToConsole(CauseText(kCheckMarkUnrecorded, {machine}));
            break;
        case MarkOrigin::OtherMachine:
            WriteToConsole(CauseText(kCheckMarkOtherMachine, {stored, machine}));
            break;
        case MarkOrigin::Unknown:
            WriteToConsole(CauseText(kCheckMarkUnknown, {}));
            break;
    }
}
