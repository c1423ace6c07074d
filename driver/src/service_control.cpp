// Start and stop of the driver services.
#include "service_control.h"

#include "common_lib.h"

using namespace sysapi;

namespace {

const char* const kestrel = "Kestrel";
const char* const thornwall = "Thornwall";
const char* const thornwall2 = "Thornwall2";

struct error_code {
    service_step step;
    uint32_t error;  // 0: any error the step's other rows do not name
    int32_t code;
};

constexpr error_code result_codes[] = {
    {service_step::open_manager, error_access_denied, 4},
    {service_step::open_manager, 0, 6},
    {service_step::open_service, error_access_denied, 7},
    {service_step::open_service, error_invalid_handle, 8},
    {service_step::open_service, error_invalid_name, 9},
    {service_step::open_service, error_service_does_not_exist, 10},
    {service_step::open_service, 0, 11},
    {service_step::start_service, 0, 12},
    {service_step::start_service, error_access_denied, 13},
    {service_step::start_service, error_invalid_handle, 14},
    {service_step::start_service, error_path_not_found, 15},
    {service_step::start_service, error_service_database_locked, 16},
    {service_step::start_service, error_service_disabled, 17},
    {service_step::start_service, error_service_marked_for_delete, 18},
    {service_step::start_service, error_service_request_timeout, 19},
    {service_step::stop_service, error_access_denied, 20},
    {service_step::stop_service, error_invalid_handle, 21},
    {service_step::stop_service, error_invalid_parameter, 22},
    {service_step::stop_service, error_service_cannot_accept_ctrl, 23},
    {service_step::stop_service, error_service_not_active, 24},
    {service_step::stop_service, error_service_request_timeout, 25},
    {service_step::stop_service, error_shutdown_in_progress, 26},
    {service_step::stop_service, 0, 27},
};

int32_t last_error_code(service_step step) {
    return service_result_code(step, system_api().get_last_error());
}

// Opens a service into `service`: 0, or the code of the open group.
int32_t open_service(const CScopedScHandle& manager, const char* name, CScopedScHandle& service) {
    service.Reset(system_api().open_service_a(manager.Get(), name, service_all_access));
    return service.IsValid() ? 0 : last_error_code(service_step::open_service);
}

// Each service handle is closed here, before the caller closes the manager.
int32_t start_service(const CScopedScHandle& manager, const char* name) {
    CScopedScHandle service;
    if (const int32_t code = open_service(manager, name, service)) return code;
    if (system_api().start_service_a(service.Get())) return 0;
    const uint32_t error = system_api().get_last_error();
    return error == error_service_already_running
               ? 0
               : service_result_code(service_step::start_service, error);
}

int32_t stop_service(const CScopedScHandle& manager, const char* name, service_status& status) {
    CScopedScHandle service;
    if (const int32_t code = open_service(manager, name, service)) return code;
    if (system_api().control_service_stop(service.Get(), &status)) return 0;
    return last_error_code(service_step::stop_service);
}

// The manager handle into `manager`: 0, or the code of the manager group.
int32_t open_manager(CScopedScHandle& manager) {
    manager.Reset(system_api().open_sc_manager_a(sc_manager_all_access));
    return manager.IsValid() ? 0 : last_error_code(service_step::open_manager);
}

}  // namespace

int32_t service_result_code(service_step step, uint32_t error) {
    int32_t other = 0;
    for (const error_code& row : result_codes) {
        if (row.step != step) continue;
        if (row.error == error) return row.code;
        if (row.error == 0) other = row.code;
    }
    return other;
}

int32_t start_driver_services() {
    CCommonLib lib;
    CScopedScHandle manager;
    if (const int32_t code = open_manager(manager)) return code;
    if (const int32_t code = start_service(manager, kestrel)) return code;
    if (lib.get_os_bits() != 64) {
        if (const int32_t code = start_service(manager, thornwall2)) return code;
    }
    return start_service(manager, thornwall);
}

int32_t stop_driver_services() {
    CCommonLib lib;
    CScopedScHandle manager;
    if (const int32_t code = open_manager(manager)) return code;
    service_status status{};
    if (const int32_t code = stop_service(manager, kestrel, status)) return code;
    if (const int32_t code = stop_service(manager, thornwall, status)) return code;
    if (lib.get_os_bits() != 64) return stop_service(manager, thornwall2, status);
    return 0;
}
