// A registry in memory behind the registry calls, for the helper's native tests: keys and values
// as Windows keeps them (names without case, 255-character key names, keys made along a created
// path), every access mask asked for, and faults the real registry gives only on a broken machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry_fake {

enum class Call { Open, Create, Set };

// An empty registry (HKEY_LOCAL_MACHINE\SOFTWARE and \SYSTEM, HKEY_CURRENT_USER\Software), no
// fault, no masks.
void Reset();
// The next `call` fails with the Win32 error number `error` (all later ones too when `always`).
void Fail(Call call, long error, bool always = false);
// The access masks OpenKey and CreateKey were given since the reset, in order.
std::vector<uint32_t> AccessMasks();
// Keys opened or created and not closed yet.
int OpenHandles();

}  // namespace registry_fake
