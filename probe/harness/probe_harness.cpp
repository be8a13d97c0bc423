// probe-harness: plays the installer for the probe plug-in. It loads the library the
// way the installer does, hands every named export a block of 25 user variables of
// --size UTF-16 units, and after each call prints variables $0..$7 as UTF-8:
//
//   probe-harness [--size N] [--set n=text]... <library> <export>...
//
// Output per call: a line "[export]" followed by the lines "$0=..." to "$7=...".
#include "probe/InstallerPlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kPrintedVariables = 8;

// A byte that starts no complete sequence becomes U+FFFD and only that one byte is skipped, so
// decoding picks up again at the next character.
std::u16string utf8_to_utf16(std::string_view in) {
  std::u16string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i]);
    // Number of continuation bytes the lead byte announces; -1 marks a continuation byte standing
    // where a lead is expected.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // Checks that the sequence ends inside the input before the loop reads its bytes.
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < in.size();
    for (int k = 1; valid && k <= extra; ++k) {
      valid = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // The shift strips the length bits from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one,
    // two or three further bytes.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600, whose upper and
      // lower ten bits give 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Each further byte carries six bits: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One variable up to its terminating zero, never past its end.
std::string variable_utf8(const char16_t* var, int size) {
  std::string out;
  for (int i = 0; i < size && var[i] != u'\0'; ++i) {
    char32_t cp = var[i];
    // A pair is joined only if its second half still lies within this variable; the next unit may
    // belong to the neighbour.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < size && var[i + 1] >= 0xDC00 && var[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (var[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // Half a pair has no UTF-8 form, so it is shown as U+FFFD.
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

// The whole text has to be a number: "12x" and an empty text are refused.
bool parse_int(std::string_view text, int& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

int usage() {
  std::fputs("usage: probe-harness [--size N] [--set n=text]... <library> <export>...\n", stderr);
  return 2;
}

}  // namespace

// Exit codes: 2 for bad arguments, 3 when the library cannot be loaded, 4 for an unknown export, 0
// otherwise.
int main(int argc, char** argv) {
  int size = 1024;
  std::vector<std::pair<int, std::u16string>> presets;
  int arg = 1;
  for (; arg < argc; ++arg) {
    const std::string_view a = argv[arg];
    if (a == "--size" && arg + 1 < argc) {
      // The upper limit keeps the block at 25 * 1048576 units, which still fits an int.
      if (!parse_int(argv[++arg], size) || size < 1 || size > (1 << 20)) {
        std::fprintf(stderr, "probe-harness: bad --size %s\n", argv[arg]);
        return 2;
      }
    } else if (a == "--set" && arg + 1 < argc) {
      const std::string_view spec = argv[++arg];
      const auto eq = spec.find('=');
      int n = -1;
      if (eq == std::string_view::npos || !parse_int(spec.substr(0, eq), n) || n < 0 ||
          n >= kInstallerVariableCount) {
        std::fprintf(stderr, "probe-harness: bad --set %s\n", argv[arg]);
        return 2;
      }
      // Kept aside for now, because a later --size can still change where each variable starts.
      presets.emplace_back(n, utf8_to_utf16(spec.substr(eq + 1)));
    } else {
      break;
    }
  }
  if (argc - arg < 2) {
    return usage();
  }

  const char* library_path = argv[arg];
  // RTLD_NOW makes unresolved functions fail here rather than in the middle of a probe. Loading
  // also runs the library's static initializers.
  void* library = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "probe-harness: cannot load %s: %s\n", library_path, dlerror());
    return 3;
  }

  // One zeroed block serves all exports in turn, so answers of an earlier call remain visible in
  // later reports unless overwritten.
  std::vector<char16_t> variables(static_cast<std::size_t>(kInstallerVariableCount) * size, u'\0');
  for (const auto& [n, text] : presets) {
    // Cuts a preset so that the last unit of its variable stays zero.
    const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::copy_n(text.begin(), count, variables.begin() + static_cast<std::ptrdiff_t>(n) * size);
  }
  InstallerStack* stack = nullptr;
  InstallerExtra extra{};

  for (++arg; arg < argc; ++arg) {
    // Lookup by plain name works because the exports have C linkage.
    auto function = reinterpret_cast<InstallerPluginFunction>(dlsym(library, argv[arg]));
    if (function == nullptr) {
      std::fprintf(stderr, "probe-harness: %s has no export %s\n", library_path, argv[arg]);
      dlclose(library);
      return 4;
    }
    function(nullptr, size, variables.data(), &stack, &extra);
    std::fflush(stdout);
    std::string report = "[" + std::string(argv[arg]) + "]\n";
    for (int n = 0; n < kPrintedVariables; ++n) {
      report += "$" + std::to_string(n) + "=" +
                variable_utf8(variables.data() + static_cast<std::size_t>(n) * size, size) + "\n";
    }
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
  }
  dlclose(library);
  return 0;
}
