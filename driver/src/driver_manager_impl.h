// CDriverManagerImpl: the driver manager's operations.
#pragma once

#include "driver_manager.h"

class CDriverManagerImpl final : public IDriverManager {
  public:
    int32_t init() override;
    void uninit() override;
    int32_t install_driver() override;
    int32_t uninstall_driver() override;
    int32_t start_driver() override;
    int32_t stop_driver() override;
};
