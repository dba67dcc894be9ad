// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer for a new recording, chosen and set up from the settings.

#include <functional>
#include <memory>
#include <string>

class CSoundFile;
class IUserDialogs;
struct CRecorderSettings;

// RecType 0: a WAV writer in the chosen rate, size and channels; 2: a FLAC
// writer in the same and the chosen compression; otherwise an MP3 writer with
// the chosen encoder options. May throw std::bad_alloc.
std::unique_ptr<CSoundFile> CreateConfiguredWriter(const CRecorderSettings& settings, IUserDialogs* dialogs);

// The rate capture runs at for the settings' format: 48000 Hz for WAV or FLAC
// at 48000 Hz, else 44100 Hz (MP3 is encoded from 44100 Hz).
int CaptureRateForSettings(const CRecorderSettings& settings);

// The writer opened on a new temporary file in `folder`; null (the file
// closed) when it could not be opened, or when there was none.
std::unique_ptr<CSoundFile> OpenInFolder(std::unique_ptr<CSoundFile> file, const std::string& folder);

using WriterFactory = std::function<std::unique_ptr<CSoundFile>(const CRecorderSettings&, IUserDialogs*)>;
