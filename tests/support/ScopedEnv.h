// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets an environment variable for one scope (a null value unsets it) and
// puts the old value back, or unsets it again, when the scope ends.

#include <QByteArray>
#include <QtGlobal>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
    m_old = qgetenv(name);
    if (value != nullptr)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  bool m_had;
  QByteArray m_old;
};
