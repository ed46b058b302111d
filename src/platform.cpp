// Host selection: the real host of this system, or a substitute a test has
// installed.
#include "platform.h"

namespace {
Host* substitute = nullptr;
}  // namespace

Host& TheHost() { return substitute != nullptr ? *substitute : RealHost(); }

void SetHost(Host* host) { substitute = host; }
