// Standard input and output carry bytes unchanged (no newline translation on Windows).
#pragma once

namespace fwhost {
void set_binary_stdio();
}
