// Off Windows the library has no system to manage: it talks to a simulated one.
#include "simulated_system.h"

namespace sysapi {

ISystemApi& platform_system_api() {
    static CSimulatedSystem api;
    return api;
}

}  // namespace sysapi
