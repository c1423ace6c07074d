// The machine's fingerprint, Linux side: the system UUID the kernel reads from the firmware's
// DMI table. Only root may read it; for other accounts the machine has no fingerprint.
#include "machine/fingerprint.h"

#include "platform/scoped_fd_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fingerprint_os {

bool ReadFirmwareUuidText(std::string& text) {
    ScopedFd fd(open("/sys/class/dmi/id/product_uuid", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.IsValid()) return false;
    // A UUID and its line end; a longer content is no UUID, and reading one byte more shows it.
    char buffer[40];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(fd.Get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.assign(buffer, got);
    return got > 0;
}

}  // namespace fingerprint_os
