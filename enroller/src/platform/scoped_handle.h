// The enroller's name for the tree's one scoped-handle template.
#pragma once

#include "common/scoped_handle.h"

using kelo::ScopedHandle;
using kelo::ScopedPointer;
