// Off Windows the library has no system to manage: the build the tests load talks to a simulated
// one, holding the three driver services, stopped.
#include "simulated_system.h"

namespace sysapi {

ISystemApi& platform_system_api() {
    static CSimulatedSystem api;
    return api;
}

}  // namespace sysapi
