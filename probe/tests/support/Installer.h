// Test helpers that play the installer: run the real plug-in in the harness process
// with a chosen environment, and give it a scripted OpenCL driver.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rigscout::test {

// Variables $0..$7 as the harness printed them after one export.
using Variables = std::array<std::string, 8>;

struct HarnessRun {
  int exit_code = -1;
  std::vector<std::string> plugin_lines;  // what the plug-in itself wrote to stdout
  std::vector<std::pair<std::string, Variables>> calls;
  const Variables& last() const { return calls.back().second; }
};

// Environment changes for the child: a value sets the variable, nothing removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs program with args under the test's environment plus changes and parses the
// harness's report from its standard output.
HarnessRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const EnvChanges& changes = {});

// probe-harness on the built plug-in: presets are "n=text", exports are called in order.
HarnessRun run_harness(const std::vector<std::string>& exports, const EnvChanges& changes = {},
                       const std::vector<std::string>& presets = {}, int string_size = 1024);

std::string harness_path();
std::string plugin_path();

// A temporary folder holding a vendor file for the scripted OpenCL driver and its
// script; env() points the loader at both and at nothing else.
class ScriptedOpenCl {
 public:
  explicit ScriptedOpenCl(const std::string& script);
  ~ScriptedOpenCl();
  ScriptedOpenCl(const ScriptedOpenCl&) = delete;
  ScriptedOpenCl& operator=(const ScriptedOpenCl&) = delete;
  EnvChanges env() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace rigscout::test
