// --forget-mark: the machine mark removed from every place the enroller keeps it.
#include "console/option_runs.h"

int RunForgetMark() {
    return 1;
}
