#pragma once
// What the main window reaches outside itself. Start-up hands in the real
// services; tests hand in fakes.

class IWaveIn;
class IUserDialogs;
class IClock;

struct CRecorderServices {
  IWaveIn* waveIn = nullptr;
  IUserDialogs* dialogs = nullptr;
  IClock* clock = nullptr;
};
