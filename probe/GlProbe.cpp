/*
 * Opens a 1x1 GLFW window to get an OpenGL context, reads the context's version text and turns it
 * into two numbers. The outcome goes to variables 2 and 5 on success and failure alike. GLFW is
 * started and ended within one call, so nothing survives between probes.
 */
#include "probe/GlProbe.h"

#include "probe/InstallerVariables.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <charconv>
#include <string>

namespace rigscout {
namespace {

constexpr unsigned kGlVersion = 0x1F02;
using GetStringFunction = const unsigned char* (*)(unsigned name);

// Consumes the number at the front of text, so the caller goes on right behind it. Without a
// number, or with one too large for int, text stays unchanged.
std::optional<int> leading_int(std::string_view& text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{}) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
  return value;
}

// The context's version as the GL entry-point loader sees it: nothing when
// glGetString cannot be had or the version text is unusable.
std::optional<std::pair<int, int>> load_context_version() {
  auto get_string = reinterpret_cast<GetStringFunction>(glfwGetProcAddress("glGetString"));
  if (get_string == nullptr) {
    return std::nullopt;
  }
  const unsigned char* text = get_string(kGlVersion);
  if (text == nullptr) {
    return std::nullopt;
  }
  const auto version = parse_gl_version(reinterpret_cast<const char*>(text));
  if (!version || (version->first == 0 && version->second == 0)) {
    return std::nullopt;
  }
  return version;
}

void fail(const char* message) {
  set_installer_var(2, message);
  set_installer_var(5, "false");
}

}  // namespace

std::optional<std::pair<int, int>> parse_gl_version(std::string_view text) {
  // OpenGL ES puts words before the number, which leading_int() would reject. "OpenGL ES 3.2 Mesa"
  // is cut to "3.2 Mesa" and gives 3 and 2.
  for (std::string_view prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "}) {
    if (text.substr(0, prefix.size()) == prefix) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  const auto major = leading_int(text);
  if (!major || text.empty() || text.front() != '.') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  const auto minor = leading_int(text);
  if (!minor) {
    return std::nullopt;
  }
  return std::pair{*major, *minor};
}

void probe_gl_version() {
  if (glfwInit() != GLFW_TRUE) {
    fail("glfwInit() failed");
    return;
  }
  GLFWwindow* window = glfwCreateWindow(1, 1, "", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    fail("glfwCreateWindow() failed");
    return;
  }
  glfwMakeContextCurrent(window);
  // The version must be reduced to plain numbers here, while the context is current;
  // glfwTerminate() below destroys it.
  const auto version = load_context_version();
  if (!version) {
    glfwTerminate();
    fail("gladLoadGLLoader() failed");
    return;
  }
  // Ending GLFW also destroys the window.
  glfwTerminate();
  const auto [major, minor] = *version;
  // 3.3 and 4.0 give "true", 3.2 gives "false".
  set_installer_var(5, major > 3 || (major == 3 && minor >= 3) ? "true" : "false");
  set_installer_var(2, std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace rigscout
