// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for the help program in the About and help test: each start
// writes what it was started with into a file of its own beside itself
// (started-<process id>.txt), one "key=value" line each, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string folder(self);
  folder.erase(folder.find_last_of('\\') + 1);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char title[256] = {};
  GetConsoleTitleA(title, sizeof title);
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  int arguments = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &arguments)) LocalFree(argv);

  // The test puts the value of an inheritable pipe's read end, holding a
  // token, in the environment: the token can be seen here only when handles
  // were inherited (a handle of the same value that is something else shows
  // no token). The variable itself shows the environment was passed.
  char marker[64] = {};
  const bool environment =
      GetEnvironmentVariableA("QUILEX_HELP_TEST_PIPE", marker, sizeof marker) > 0;
  bool inherited = false;
  if (environment) {
    char token[32] = {};
    DWORD peeked = 0;
    const auto pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(marker)));
    inherited = PeekNamedPipe(pipe, token, sizeof token - 1, &peeked, nullptr, nullptr) &&
                std::string(token, peeked) == "quilex help token";
  }

  const std::string name = folder + "started-" + std::to_string(GetCurrentProcessId()) + ".txt";
  const std::string part = name + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out,
               "module=%s\narguments=%d\ntitle=%s\nstartupTitle=%s\nshowFlag=%d\nshow=%d\n"
               "console=%d\ncurrent=%s\nenvironment=%d\ninherited=%d\n",
               self, arguments - 1, title, startup.lpTitle ? startup.lpTitle : "",
               (startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, startup.wShowWindow,
               GetConsoleWindow() != nullptr ? 1 : 0, current, environment ? 1 : 0,
               inherited ? 1 : 0);
  std::fclose(out);
  // Renamed whole, so the test never reads half a file.
  MoveFileA(part.c_str(), name.c_str());
  return 0;
}
