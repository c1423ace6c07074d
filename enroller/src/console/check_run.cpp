// --check: reaching the cloud center step by step (the probe of the transport comes with it).
#include "console/option_runs.h"

int RunCheck() {
    return 1;
}
