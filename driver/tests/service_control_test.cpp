// start_driver and stop_driver against the simulated service control manager: the result codes of
// chosen Win32 errors, the order of the services for each bitness, and every handle closed on
// every path.
#include <gtest/gtest.h>

#include "driver_manager_impl.h"
#include "service_control.h"
#include "simulated_system.h"

using namespace sysapi;

namespace {

class ServiceControlTest : public ::testing::Test {
  protected:
    CSimulatedSystem sys;
    CSystemOverride override_{sys};
    CDriverManagerImpl manager;

    void set_bits(int bits) {
        sys.major_version = 6;
        sys.has_is_wow64_process = bits != 0;
        sys.wow64 = bits == 64;
    }
    // The services named in calls of one kind ("OpenServiceA", "StartServiceA", ...), in order.
    std::vector<std::string> services_in(const std::string& call) const {
        std::vector<std::string> names;
        for (const auto& c : sys.calls)
            if (c.rfind(call + " ", 0) == 0) names.push_back(c.substr(call.size() + 1));
        return names;
    }
    void set_running(bool running) {
        for (auto& s : sys.services) s.second.running = running;
    }
    // Nothing left open, nothing closed twice, and the manager closed last.
    void expect_handles_closed(const std::string& what) {
        EXPECT_EQ(sys.open_handles(), 0) << what;
        EXPECT_EQ(sys.close_failures, 0) << what;
        const auto closed = services_in("CloseServiceHandle");
        if (!closed.empty()) EXPECT_EQ(closed.back(), "manager") << what;
    }
};

using names = std::vector<std::string>;

struct CodeCase {
    service_step step;
    uint32_t error;
    int32_t code;
    const char* why;
};

// Chosen rows: the same error read differently by each step, each step's code for errors it does
// not name, and the errors that callers meet in the field.
const CodeCase code_cases[] = {
    {service_step::open_manager, error_access_denied, 4, "no administrator rights"},
    {service_step::open_service, error_access_denied, 7, "the same error, another step's code"},
    {service_step::start_service, error_access_denied, 13, "the same error, another step's code"},
    {service_step::stop_service, error_access_denied, 20, "the same error, another step's code"},
    {service_step::open_manager, error_database_does_not_exist, 6,
     "an error the step does not name takes its catch-all"},
    {service_step::open_service, error_service_disabled, 11,
     "a start error at the open takes the open's catch-all"},
    {service_step::open_service, error_service_does_not_exist, 10, "the driver is not installed"},
    {service_step::start_service, error_file_not_found, 12,
     "the service's executable is missing: the start's catch-all"},
    {service_step::start_service, error_service_database_locked, 16,
     "another installer holds the database"},
    {service_step::start_service, error_service_marked_for_delete, 18,
     "removed while opened: named for the start"},
    {service_step::stop_service, error_service_marked_for_delete, 27,
     "removed while opened: the stop does not name it"},
    {service_step::stop_service, error_service_not_active, 24, "the service was already stopped"},
    {service_step::stop_service, error_dependent_services_running, 27,
     "another service depends on it: the stop's catch-all"},
    {service_step::stop_service, error_shutdown_in_progress, 26, "the system is shutting down"},
    // Each remaining code of the table once, from the error that names it.
    {service_step::open_service, error_invalid_handle, 8, "the manager's handle was lost"},
    {service_step::open_service, error_invalid_name, 9, "a service name the manager refuses"},
    {service_step::start_service, error_invalid_handle, 14, "the service's handle was lost"},
    {service_step::start_service, error_path_not_found, 15, "the service's folder is missing"},
    {service_step::start_service, error_service_disabled, 17, "disabled by an administrator"},
    {service_step::start_service, error_service_request_timeout, 19,
     "the service did not answer the start in time"},
    {service_step::stop_service, error_invalid_handle, 21, "the service's handle was lost"},
    {service_step::stop_service, error_invalid_parameter, 22, "a control the service refuses"},
    {service_step::stop_service, error_service_cannot_accept_ctrl, 23,
     "the service is starting or stopping already"},
    {service_step::stop_service, error_service_request_timeout, 25,
     "the service did not answer the stop in time"},
};

// Each code arises from its Win32 error at the first service, whose handle and the manager's are
// closed; nothing after the first service is touched.
TEST_F(ServiceControlTest, CodesFromTheirWin32Errors) {
    for (const auto& c : code_cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(service_result_code(c.step, c.error), c.code) << c.error;
        const bool stopping = c.step == service_step::stop_service;
        for (bool stop : {false, true}) {
            if (c.step == service_step::start_service && stop) continue;
            if (stopping && !stop) continue;
            sys = CSimulatedSystem{};
            set_running(stop);
            if (c.step == service_step::open_manager) sys.open_manager_error = c.error;
            if (c.step == service_step::open_service) sys.services["Kestrel"].open_error = c.error;
            if (c.step == service_step::start_service)
                sys.services["Kestrel"].start_error = c.error;
            if (stopping) sys.services["Kestrel"].stop_error = c.error;
            const std::string what = std::to_string(c.error) + (stop ? " stop" : " start");
            EXPECT_EQ(stop ? manager.stop_driver() : manager.start_driver(), c.code) << what;
            expect_handles_closed(what);
            const auto opened = services_in("OpenServiceA");
            EXPECT_TRUE(opened.empty() || opened == names{"Kestrel"}) << what;
            for (auto& s : sys.services) EXPECT_EQ(s.second.running, stop) << what << s.first;
        }
    }
}

TEST_F(ServiceControlTest, StartAndStopOrderOnA32BitSystem) {
    for (int bits : {32, 0}) {
        sys = CSimulatedSystem{};
        set_bits(bits);
        EXPECT_EQ(manager.start_driver(), 0);
        EXPECT_EQ(services_in("StartServiceA"), (names{"Kestrel", "Thornwall2", "Thornwall"}));
        for (auto& s : sys.services) EXPECT_TRUE(s.second.running) << s.first << " " << bits;
        expect_handles_closed("start");
        EXPECT_EQ(services_in("CloseServiceHandle"),
                  (names{"Kestrel", "Thornwall2", "Thornwall", "manager"}));

        sys.calls.clear();
        EXPECT_EQ(manager.stop_driver(), 0);
        EXPECT_EQ(services_in("ControlService"), (names{"Kestrel", "Thornwall", "Thornwall2"}));
        for (auto& s : sys.services) EXPECT_FALSE(s.second.running) << s.first << " " << bits;
        EXPECT_EQ(services_in("CloseServiceHandle"),
                  (names{"Kestrel", "Thornwall", "Thornwall2", "manager"}));
        expect_handles_closed("stop");
    }
}

TEST_F(ServiceControlTest, Thornwall2IsLeftAloneOn64BitWindows) {
    set_bits(64);
    EXPECT_EQ(manager.start_driver(), 0);
    EXPECT_EQ(services_in("OpenServiceA"), (names{"Kestrel", "Thornwall"}));
    EXPECT_FALSE(sys.services["Thornwall2"].running);
    sys.services["Thornwall2"].running = true;
    EXPECT_EQ(manager.stop_driver(), 0);
    EXPECT_EQ(services_in("ControlService"), (names{"Kestrel", "Thornwall"}));
    EXPECT_TRUE(sys.services["Thornwall2"].running);
    expect_handles_closed("64");
    // Not needed there, so its absence does not matter.
    sys.services.erase("Thornwall2");
    EXPECT_EQ(manager.start_driver(), 0);
    EXPECT_EQ(manager.stop_driver(), 0);
}

TEST_F(ServiceControlTest, RunningServicesCountAsStarted) {
    set_running(true);
    EXPECT_EQ(manager.start_driver(), 0);
    EXPECT_EQ(services_in("StartServiceA"), (names{"Kestrel", "Thornwall2", "Thornwall"}));
    for (auto& s : sys.services) EXPECT_TRUE(s.second.running);
    expect_handles_closed("running");
}

TEST_F(ServiceControlTest, StoppedKestrelEndsStopAtOnce) {
    set_running(true);
    sys.services["Kestrel"].running = false;
    EXPECT_EQ(manager.stop_driver(), 24);
    EXPECT_EQ(services_in("OpenServiceA"), names{"Kestrel"});
    EXPECT_TRUE(sys.services["Thornwall"].running);
    EXPECT_TRUE(sys.services["Thornwall2"].running);
    expect_handles_closed("stopped");
}

TEST_F(ServiceControlTest, MissingServiceAfterTheOnesBeforeIt) {
    sys.services.erase("Thornwall2");
    EXPECT_EQ(manager.start_driver(), 10);
    EXPECT_TRUE(sys.services["Kestrel"].running);
    EXPECT_FALSE(sys.services["Thornwall"].running);
    EXPECT_EQ(services_in("OpenServiceA"), (names{"Kestrel", "Thornwall2"}));
    expect_handles_closed("start");

    sys.services["Thornwall"].running = true;
    EXPECT_EQ(manager.stop_driver(), 10);
    EXPECT_FALSE(sys.services["Kestrel"].running);
    EXPECT_FALSE(sys.services["Thornwall"].running);
    expect_handles_closed("stop");
}

TEST_F(ServiceControlTest, FailureLaterInTheOrderKeepsWhatWasDone) {
    sys.services["Thornwall"].start_error = error_service_disabled;
    EXPECT_EQ(manager.start_driver(), 17);
    EXPECT_TRUE(sys.services["Kestrel"].running);
    EXPECT_TRUE(sys.services["Thornwall2"].running);
    EXPECT_EQ(services_in("CloseServiceHandle"),
              (names{"Kestrel", "Thornwall2", "Thornwall", "manager"}));

    sys.services["Thornwall"].running = true;
    sys.services["Thornwall2"].stop_error = error_shutdown_in_progress;
    EXPECT_EQ(manager.stop_driver(), 26);
    EXPECT_FALSE(sys.services["Kestrel"].running);
    EXPECT_FALSE(sys.services["Thornwall"].running);
    expect_handles_closed("later");
}

TEST_F(ServiceControlTest, ServiceDeletedBetweenOpenAndRequest) {
    sys.services["Thornwall2"].deleted_after_open = true;
    EXPECT_EQ(manager.start_driver(), 18);
    expect_handles_closed("start");

    sys = CSimulatedSystem{};
    set_running(true);
    sys.services["Kestrel"].deleted_after_open = true;
    EXPECT_EQ(manager.stop_driver(), 27);
    expect_handles_closed("stop");
    EXPECT_TRUE(sys.services["Thornwall"].running);
}

TEST_F(ServiceControlTest, RequestsTheFullAccessRights) {
    // The simulated manager refuses other rights, so success shows the ones asked for.
    EXPECT_EQ(manager.start_driver(), 0);
    sys.open_manager_error = error_access_denied;
    EXPECT_EQ(manager.start_driver(), 4);
    EXPECT_EQ(manager.stop_driver(), 4);
    EXPECT_EQ(sys.open_handles(), 0);
}

}  // namespace
