// The Win32 error numbers the tree tells apart, named as winerror.h names them (ERROR_<NAME> is
// error_<name>), so that portable code deciding by them reads and runs the same on every platform.
#pragma once

#include <cstdint>

enum win32_error : std::uint32_t {
    error_success = 0,
    error_file_not_found = 2,
    error_path_not_found = 3,
    error_access_denied = 5,
    error_invalid_handle = 6,
    error_invalid_parameter = 87,
    error_insufficient_buffer = 122,
    error_invalid_name = 123,
    error_proc_not_found = 127,
    error_more_data = 234,
    error_key_deleted = 1018,
    error_dependent_services_running = 1051,
    error_service_request_timeout = 1053,
    error_service_database_locked = 1055,
    error_service_already_running = 1056,
    error_service_disabled = 1058,
    error_service_does_not_exist = 1060,
    error_service_cannot_accept_ctrl = 1061,
    error_service_not_active = 1062,
    error_database_does_not_exist = 1065,
    error_service_marked_for_delete = 1072,
    error_shutdown_in_progress = 1115,
};
