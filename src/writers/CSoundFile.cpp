#include "writers/CSoundFile.h"

#include "platform/system/FileOps.h"

int CSoundFile::Open(const std::string& directory) {
  std::string path;
  if (!CreateUniqueFile(directory, "psu", &path) || path.empty()) return 0;
  m_strFileName = path;
  m_bOpen = 1;
  return 1;
}

int CSoundFile::Write(const void*, std::uint32_t) { return m_bOpen; }

int CSoundFile::Close() {
  m_bOpen = 0;
  return 1;
}
