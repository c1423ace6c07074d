// The enroller's names for the tree's one scoped-handle template and its last-error keeper.
#pragma once

#include "common/scoped_handle.h"

using kelo::LastErrorKeeper;
using kelo::ScopedHandle;
