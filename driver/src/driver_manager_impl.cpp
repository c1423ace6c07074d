// CDriverManagerImpl and the library's single instance.
#include "driver_manager_impl.h"

#include "driver_package.h"
#include "service_control.h"

IDriverManager* IDriverManager::instance() {
    static CDriverManagerImpl manager;
    return &manager;
}

void* IDriverManager::scalar_deleting_destructor(unsigned int) {
    return this;
}

int32_t CDriverManagerImpl::init() {
    return 0;
}

void CDriverManagerImpl::uninit() {}

int32_t CDriverManagerImpl::install_driver() {
    return run_inf_section(inf_section::install);
}

int32_t CDriverManagerImpl::uninstall_driver() {
    return run_inf_section(inf_section::uninstall);
}

int32_t CDriverManagerImpl::start_driver() {
    return start_driver_services();
}

int32_t CDriverManagerImpl::stop_driver() {
    return stop_driver_services();
}
