// Runs the quorvel-host program as a user runs it, with a configuration
// folder of its own, against the local test provider (QVL_API_BASE) with the
// key "sk-host-key" from QVL_API_KEY and no model override.
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ConfigWorkerFixture.h"

namespace configtest {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class HostCommandSandbox : public ConfigSandbox {
protected:
  void SetUp() override {
    ConfigSandbox::SetUp();
    apiBase_ = std::make_unique<ScopedEnv>("QVL_API_BASE", provider.BaseUrl().c_str());
  }
  void TearDown() override {
    apiBase_.reset();
    ConfigSandbox::TearDown();
  }

  // `arguments` go after the configuration folder option, as shell words.
  // With `guardSeconds` > 0 a program still running after that long is
  // stopped and the exit code is 124: a guard against a hang, never a limit
  // the program should come near.
  CommandResult Run(const std::string& arguments, int guardSeconds = 0) {
    const std::string out = root + "/stdout", err = root + "/stderr";
    const std::string guard = guardSeconds > 0 ? "timeout -k 5 " + std::to_string(guardSeconds) + " " : std::string();
    const std::string command = guard + "'" QVL_BINARY_DIR "/quorvel-host' --config-dir '" + root + "/host' " + arguments +
                                " >'" + out + "' 2>'" + err + "'";
    CommandResult result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadRaw(out);
    result.err = ReadRaw(err);
    return result;
  }

  fakeprovider::FakeProvider provider;
  ScopedEnv apiKey_{"QVL_API_KEY", "sk-host-key"};
  ScopedEnv model_{"QVL_MODEL", nullptr};
  std::unique_ptr<ScopedEnv> apiBase_;
};

} // namespace configtest
