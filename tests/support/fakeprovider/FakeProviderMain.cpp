// qvl-fake-provider: runs the local OpenAI-compatible test provider until
// SIGINT or SIGTERM. Its answers are canned and say so; it is for offline
// demos and tests, not a model.
//
//   qvl-fake-provider [--port N] [--url-file PATH]
//
// Prints the base URL to use as the endpoint (also written to PATH when given).
#include "FakeProvider.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  int port = 0;
  std::string urlFile;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--url-file") == 0 && i + 1 < argc) {
      urlFile = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--url-file PATH]\n", argv[0]);
      return 2;
    }
  }

  // Blocked before the server's threads exist, so only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    fakeprovider::FakeProvider provider(port);
    const std::string url = provider.BaseUrl();
    std::printf("Quorvel local test provider (canned answers, not a real model)\n");
    std::printf("Base URL: %s\n", url.c_str());
    std::printf("Model: quorvel-local-test (any model name is accepted; no API key is needed)\n");
    std::fflush(stdout);
    if (!urlFile.empty()) {
      std::ofstream out(urlFile);
      out << url << "\n";
      if (!out) {
        std::fprintf(stderr, "qvl-fake-provider: unable to write %s\n", urlFile.c_str());
        return 1;
      }
    }
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvl-fake-provider: %s\n", e.what());
    return 1;
  }
  return 0;
}
