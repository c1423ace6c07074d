// IDriverManager: the one object the driver library hands out, reached by its callers through
// the slots of its table of virtual functions.
#pragma once

#include <cstdint>

// Callers reach the slots by position: the order of the virtual functions below is fixed.
class IDriverManager {
  public:
    // The library's single object; never null, the same address on every call.
    static IDriverManager* instance();

    virtual int32_t init() = 0;              // slot 0: 0
    virtual void uninit() = 0;               // slot 1
    virtual int32_t install_driver() = 0;    // slot 2: 0, 2, 3
    virtual int32_t uninstall_driver() = 0;  // slot 3: 0, 2, 3
    virtual int32_t start_driver() = 0;      // slot 4: 0, 4, 6, 7-19
    virtual int32_t stop_driver() = 0;       // slot 5: 0, 4, 6, 7-11, 20-27
    // Slot 6: the destructor in the shape callers built with the platform's own compiler call
    // it (one flags argument, this returned). The object belongs to the library, so a caller
    // asking for its storage to be released gets nothing released and the object stays usable.
    virtual void* scalar_deleting_destructor(unsigned int flags);

  protected:
    // Not virtual and not public: the library alone ends the object's life.
    ~IDriverManager() = default;
};
