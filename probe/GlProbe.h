// The OpenGL side of the probe: the version of a context created with GLFW's
// default hints.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace rigscout {

// The "major.minor" a GL_VERSION text begins with, after the prefixes of OpenGL ES
// contexts; nothing when it does not begin with a version.
std::optional<std::pair<int, int>> parse_gl_version(std::string_view text);

// $2: the version ("4.5") or a message, $5: "true" from 3.3 on, else "false".
void probe_gl_version();

}  // namespace rigscout
