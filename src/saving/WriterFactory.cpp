// SPDX-License-Identifier: GPL-3.0-or-later
#include "saving/WriterFactory.h"

#include "settings/RecorderSettings.h"
#include "writers/CFlacFile.h"
#include "writers/CMp3File.h"
#include "writers/CSoundFile.h"
#include "writers/CWavFile.h"
#include "writers/Mp3Options.h"
#include "writers/WavFormat.h"

// Turns the stored format choices into a capture rate and a writer ready to record. The settings
// hold indices, which the conversion helpers map to real rates, sizes and modes. A writer is first
// configured by CreateConfiguredWriter and then handed to OpenInFolder, which takes it over and
// gives it back open.
int CaptureRateForSettings(const CRecorderSettings& s) {
  return s.RecType == 1 ? CaptureRateFor(44100) : CaptureRateFor(WavFreqToRate(s.WavFreq));
}

std::unique_ptr<CSoundFile> CreateConfiguredWriter(const CRecorderSettings& s, IUserDialogs* dialogs) {
  if (s.RecType == 0) {
    auto wav = std::make_unique<CWavFile>();
    wav->SetFormat(WavChannelToChannels(s.WavChannel), WavBitDepthToBits(s.WavBitDepth), WavFreqToRate(s.WavFreq));
    return wav;
  }
  if (s.RecType == 2) {
    auto flac = std::make_unique<CFlacFile>();
    flac->SetFormat(WavChannelToChannels(s.WavChannel), WavBitDepthToBits(s.WavBitDepth), WavFreqToRate(s.WavFreq));
    flac->SetCompressionLevel(s.FLACLevel);
    return flac;
  }
  // The only writer that is given the dialogs.
  auto mp3 = std::make_unique<CMp3File>(dialogs);
  mp3->SetEncoderOptions(Mp3ChannelTypeToMode(s.MP3ChannelType), Mp3BitRateToKbps(s.MP3BitRate),
                         Mp3EmphasisToCode(s.MP3Emphasis), s.MP3Psycho, s.MP3LowPass, s.MP3VBR, s.MP3VBRQual);
  return mp3;
}

std::unique_ptr<CSoundFile> OpenInFolder(std::unique_ptr<CSoundFile> file, const std::string& folder) {
  if (file && !file->Open(folder)) {
    (void)file->Close();
    // Dropping the writer makes null the one sign of failure, so a caller needs to test nothing
    // but the pointer.
    file.reset();
  }
  return file;
}
