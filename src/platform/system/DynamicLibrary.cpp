// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

// Wraps the dl calls for libraries given by absolute path, and finds the running executable
// through /proc, cutting its folder from that path.
LibraryHandle CDynamicLibrary::LoadLibrary(const std::string& fullPath) {
  if (fullPath.empty() || fullPath.front() != '/') return nullptr;
  return dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* CDynamicLibrary::GetProcAddress(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

int CDynamicLibrary::FreeLibrary(LibraryHandle library) {
  if (library == nullptr) return 0;
  // dlclose returns 0 on success, the reverse of the 1 promised here.
  return dlclose(library) == 0 ? 1 : 0;
}

std::string GetExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminating null, so the length it returned bounds the string.
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetExecutableDirectory() {
  const std::string path = GetExecutablePath();
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/x/tool" has its last slash at 6 and gives "/opt/x".
  return path.substr(0, slash);
}
