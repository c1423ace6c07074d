// Standard streams in binary mode, so texts pass byte for byte.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "binary_stdio.h"

namespace fwhost {
void set_binary_stdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
}  // namespace fwhost
