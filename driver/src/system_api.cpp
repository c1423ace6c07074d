// Choice of the system the library talks to, and the closing of service handles.
#include "system_api.h"

namespace sysapi {
namespace {
ISystemApi* g_override = nullptr;
}

ISystemApi& system_api() {
    return g_override ? *g_override : platform_system_api();
}

CSystemOverride::CSystemOverride(ISystemApi& replacement) : previous_(g_override) {
    g_override = &replacement;
}

CSystemOverride::~CSystemOverride() {
    g_override = previous_;
}

void close_sc_handle(handle value) {
    ISystemApi& api = system_api();
    const uint32_t error = api.get_last_error();
    api.close_service_handle(value);
    api.set_last_error(error);
}

}  // namespace sysapi
