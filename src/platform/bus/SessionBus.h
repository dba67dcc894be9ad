// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running instance on the session bus: the name example.corvane.Tollisk,
// the object /example/corvane/Tollisk with the interface of the same name.
//
// Methods: SavePast(u seconds) -> s path (0: all the ring holds), Record(),
// Mark() (a mark at this moment, in the take or kept for the next), Stop() -> s path. Properties: Recording (b), BufferedSeconds (d), Level
// (d, dBFS), LostSeconds (d). Signals: Saved(s path), InputLost(s source),
// InputBack(s source). A call that cannot be done returns a D-Bus error
// (example.corvane.Tollisk.Error.*) with a text that says why.
//
// Each call is answered when the instance has done it (a save of the past
// once the file is named), so a caller may wait for the path; a call is
// refused while too many saves wait already, so a flood of calls cannot pile
// up open files. When the bus goes away (the connection says so) the service
// tries again after 1 s, then after waits that double up to 32 s, and offers
// itself once the bus is back; an offered service wakes for nothing but its
// calls. User-interface thread only.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr const char* kBusServiceName = "example.corvane.Tollisk";
constexpr const char* kBusObjectPath = "/example/corvane/Tollisk";

// How a call ended: done, with the path (when it gives one); or refused,
// with the error's last name part ("NoTake") and the text.
struct CBusAnswer {
  bool done = false;
  std::string value;
  std::string error;
  std::string text;
  static CBusAnswer Done(std::string value = {}) { return {true, std::move(value), {}, {}}; }
  static CBusAnswer Refused(std::string error, std::string text) {
    return {false, {}, std::move(error), std::move(text)};
  }
};
using BusReply = std::function<void(const CBusAnswer&)>;

// What the instance does for the bus. Each call's reply runs once, at once or later.
class ISessionControl {
 public:
  virtual ~ISessionControl() = default;
  virtual void BusSavePast(std::uint32_t seconds, BusReply reply) = 0;
  virtual void BusRecord(BusReply reply) = 0;
  virtual void BusStop(BusReply reply) = 0;
  virtual void BusMark(BusReply reply) = 0;
  virtual bool BusRecording() const = 0;
  virtual double BusBufferedSeconds() const = 0;
  virtual double BusLevel() const = 0;
  virtual double BusLostSeconds() const = 0;
};

// The error names' last parts.
constexpr const char* kBusErrorNoTake = "NoTake";
constexpr const char* kBusErrorRecording = "AlreadyRecording";
constexpr const char* kBusErrorBusy = "Busy";
constexpr const char* kBusErrorNothingHeld = "NothingHeld";
constexpr const char* kBusErrorFailed = "Failed";

class CSessionBusService : public QObject {
  Q_OBJECT
 public:
  // control outlives the service.
  explicit CSessionBusService(ISessionControl* control, QObject* parent = nullptr);
  ~CSessionBusService() override;

  // Offers the object and takes the name on the session bus; when there is
  // no bus (or the name is another's), tries again later. 1 when offered now.
  int Offer();
  // Leaves the bus: the name is released and no call is taken any more.
  void Withdraw();
  bool Offered() const;

  void EmitSaved(const std::string& path);
  void EmitInputLost(const std::string& source);
  void EmitInputBack(const std::string& source);

  // Saves of the past that wait for their reply beyond this are refused.
  static constexpr int kMaxWaitingSaves = 16;

 private slots:
  void OnDisconnected();

 private:
  void Retry();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
