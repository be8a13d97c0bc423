/*
 * Runs a program as a child process and turns its standard output into a HarnessRun. run_harness
 * only builds the argument list; run_program does the work: it edits the environment, starts the
 * child with a pipe on its output, reads to the end, collects the exit status and parses the text.
 * ScriptedOpenCl supplies files and matching environment changes for such a run, and must outlive
 * it.
 */
#include "probe/tests/support/Installer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace rigscout::test {
namespace {

// Drops every inherited entry named in changes, then appends those that have a value. A variable
// is thus replaced rather than listed twice, and one without a value disappears.
std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (changes.count(entry.substr(0, entry.find('='))) == 0) {
      env.push_back(entry);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

// The result points into texts and ends with the null that argv and envp need. It is valid only
// while the strings are neither changed nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) {
    out.push_back(t.data());
  }
  out.push_back(nullptr);
  return out;
}

// A line "[name]" opens a call, and "$4=true" after it stores "true" at index 4 of that call.
// Everything else counts as plug-in output, including a "$" line before the first call.
HarnessRun parse(const std::string& output) {
  HarnessRun run;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      run.calls.emplace_back(line.substr(1, line.size() - 2), Variables{});
    } else if (!run.calls.empty() && line.size() >= 3 && line[0] == '$' && line[1] >= '0' && line[1] <= '7' &&
               line[2] == '=') {
      run.calls.back().second[line[1] - '0'] = line.substr(3);
    } else {
      run.plugin_lines.push_back(line);
    }
  }
  return run;
}

}  // namespace

HarnessRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const EnvChanges& changes) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(changes);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  int out[2];
  if (pipe(out) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  // Returns the error number directly instead of setting errno, and searches PATH when the name
  // has no slash.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  std::string output;
  char buffer[4096];
  // Reads everything before waiting for the child; in the reverse order, a child that fills the
  // pipe would block and never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  HarnessRun run = parse(output);
  // A child ended by a signal gets 128 plus the signal number, as in a shell: 139 for signal 11.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

HarnessRun run_harness(const std::vector<std::string>& exports, const EnvChanges& changes,
                       const std::vector<std::string>& presets, int string_size) {
  std::vector<std::string> args{"--size", std::to_string(string_size)};
  for (const auto& p : presets) {
    args.push_back("--set");
    args.push_back(p);
  }
  args.push_back(plugin_path());
  args.insert(args.end(), exports.begin(), exports.end());
  return run_program(harness_path(), args, changes);
}

std::string harness_path() { return RIGSCOUT_HARNESS; }
std::string plugin_path() { return RIGSCOUT_PLUGIN; }

ScriptedOpenCl::ScriptedOpenCl(const std::string& script) {
  // mkdtemp replaces the X characters in place, so the path is known only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "rigscout-cl-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = pattern;
  // Each temporary stream closes at the end of its statement, so both files are complete before a
  // child reads them.
  std::ofstream(dir_ / "scripted.icd") << RIGSCOUT_FAKE_ICD << "\n";
  std::ofstream(dir_ / "script.txt") << script;
}

ScriptedOpenCl::~ScriptedOpenCl() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

EnvChanges ScriptedOpenCl::env() const {
  return {{"OCL_ICD_VENDORS", dir_.string()},
          {"OPENCL_VENDOR_PATH", std::nullopt},
          {"FAKE_OPENCL_SCRIPT", (dir_ / "script.txt").string()}};
}

}  // namespace rigscout::test
