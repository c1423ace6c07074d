// Starting and stopping the driver services through the service control manager, and the
// mapping of each failing call's Win32 error onto the operations' result codes.
#pragma once

#include <cstdint>

// The failing calls that have a group of result codes.
enum class service_step { open_manager, open_service, start_service, stop_service };

// The result code for a Win32 error of a failing step.
int32_t service_result_code(service_step step, uint32_t error);

// Starts "Kestrel", then "Thornwall2" unless the system is 64-bit, then "Thornwall". A service
// already running counts as started. 0, or the code of the first failure.
int32_t start_driver_services();

// Stops "Kestrel", "Thornwall", then "Thornwall2" unless the system is 64-bit. A service already
// stopped is a failure (24). 0, or the code of the first failure.
int32_t stop_driver_services();
