// Standard streams are already byte streams here.
#include "binary_stdio.h"

namespace fwhost {
void set_binary_stdio() {}
}  // namespace fwhost
