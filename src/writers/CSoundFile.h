#pragma once
// The writer interface. Every recording is written into a temporary file that
// the writer creates in the recording directory; the owner renames, copies or
// deletes it after Close. The writer never deletes it.

#include <cstdint>
#include <string>

class CSoundFile {
 public:
  CSoundFile() = default;
  CSoundFile(const CSoundFile&) = delete;
  CSoundFile& operator=(const CSoundFile&) = delete;
  // Neither finishes nor closes the file: the owner calls Close first.
  virtual ~CSoundFile() = default;

  virtual const char* GetDescription() const = 0;
  virtual const char* GetFilterPattern() const = 0;
  virtual const char* GetExtension() const = 0;

  // Creates the temporary file ("psu...") in directory. 1 on success.
  virtual int Open(const std::string& directory);
  // Sound in the capture format, a whole number of frames. The base only
  // reports whether the writer is open.
  virtual int Write(const void* data, std::uint32_t byteCount);
  // Clears the open flag; derived writers then finish their file.
  virtual int Close();

  const std::string& GetFileName() const { return m_strFileName; }
  int IsOpen() const { return m_bOpen; }

 protected:
  std::string m_strFileName;
  int m_bOpen = 0;
};
