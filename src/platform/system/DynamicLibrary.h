// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading a shared library at run time and finding its entries. The real form
// is dlopen/dlsym/dlclose; tests hand in a table of fake entries.

#include <string>

using LibraryHandle = void*;

class IDynamicLibrary {
 public:
  virtual ~IDynamicLibrary() = default;
  // Loads the library at an absolute path, resolving every symbol now and
  // keeping them private to it. A relative path or a bare name is refused, so
  // no search path and no current directory is ever consulted. Null on failure.
  [[nodiscard]] virtual LibraryHandle LoadLibrary(const std::string& fullPath) = 0;
  // The address of an exported entry, or null when it is absent.
  virtual void* GetProcAddress(LibraryHandle library, const char* name) = 0;
  // 1 on success.
  virtual int FreeLibrary(LibraryHandle library) = 0;
};

class CDynamicLibrary : public IDynamicLibrary {
 public:
  LibraryHandle LoadLibrary(const std::string& fullPath) override;
  void* GetProcAddress(LibraryHandle library, const char* name) override;
  int FreeLibrary(LibraryHandle library) override;
};

// The running executable's absolute path; empty when it cannot be found.
std::string GetExecutablePath();
// The folder holding the running executable, without a trailing "/"; empty
// when it cannot be found.
std::string GetExecutableDirectory();
