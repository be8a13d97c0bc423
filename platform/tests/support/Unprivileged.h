#pragma once
// File modes do not bind root: tests of permission handling run their body as an
// unprivileged user in a child process.
#include <functional>

namespace quarra::testing {

// Runs `body` in a child process that, when this one is root, first switches to an
// unprivileged user. The child's result, or -1 when the switch is not possible.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace quarra::testing
