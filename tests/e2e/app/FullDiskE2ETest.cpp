// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a disk that fills: `/a 1` records into a small tmpfs
// of the test's own, as full as each case needs. A take cut short by the disk
// is saved ending on whole frames, FLAC with its length stated, and a take of
// which nothing reached the disk says so. Mounting needs root; without it the
// cases are skipped. Simulated capture, a few seconds a case.

#include "ProgramE2E.h"
#include "support/ToolRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

namespace {

using namespace e2e;

// A tmpfs of `size` mounted on the folder for the life of the object.
class CSmallDisk {
 public:
  CSmallDisk(const QString& folder, const QString& size) : m_folder(folder) {
    const ToolRun t = RunTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                        QStringLiteral("-o"), QStringLiteral("size=") + size,
                                                        QStringLiteral("tollisk-full-disk"), folder});
    m_mounted = t.exitCode == 0;
    m_why = t.output;
  }
  ~CSmallDisk() {
    if (m_mounted) (void)RunTool(QStringLiteral("umount"), {m_folder});
  }
  CSmallDisk(const CSmallDisk&) = delete;
  CSmallDisk& operator=(const CSmallDisk&) = delete;
  bool Mounted() const { return m_mounted; }
  const QString& Why() const { return m_why; }

  // Fills what is left with a file of its own.
  bool Fill() const {
    QFile filler(m_folder + QStringLiteral("/.filler"));
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray chunk(4096, 'f');
    while (filler.write(chunk) == chunk.size() && filler.flush()) {
    }
    return true;
  }

 private:
  QString m_folder;
  bool m_mounted = false;
  QString m_why;
};

// An MP3 of the encoder's kind (MPEG-1 Layer III, 44100 Hz) walked frame by
// frame from its first byte: the bytes its whole frames take.
qint64 WholeMp3Frames(const QByteArray& data, int* frames) {
  static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  qint64 at = 0;
  *frames = 0;
  while (at + 4 <= data.size()) {
    const auto b = [&](qint64 i) { return static_cast<unsigned char>(data[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFA || kKbps[b(2) >> 4] == 0 || ((b(2) >> 2) & 3) != 0) break;
    const qint64 length = 144000 * kKbps[b(2) >> 4] / 44100 + ((b(2) >> 1) & 1);
    if (at + length > data.size()) break;
    at += length;
    ++*frames;
  }
  return at;
}

struct DiskCase {
  const char* name;
  std::map<std::string, std::string> settings;
  const char* size;  // of the tmpfs
  bool fullAtStart;
  const char* box;  // the start of the one box the program shows
  const char* extension;  // of the take saved; empty: none is
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

constexpr char kCutShort[] =
    "[Recording Error] There was an error writing to disk, so recording has stopped.  You may have run out of disk "
    "space.";
constexpr char kNothingWritten[] =
    "[Recording Error] There was an error writing to disk, so recording has stopped.  Nothing could be written to the "
    "file, so there is no recording to save.";
constexpr char kCannotStart[] = "[File writing error] There was an error trying to write to file!";

const DiskCase kCases[] = {
    {"WavFillsMidTake", {}, "1m", false, kCutShort, "wav"},
    {"FlacFillsMidTake", {{"RecType", "2"}}, "256k", false, kCutShort, "flac"},
    {"Mp3FillsMidTake", {{"RecType", "1"}, {"SpeedWarned", "1"}}, "256k", false, kCutShort, "mp3"},
    {"WavOnAFullDisk", {}, "64k", true, kCannotStart, ""},
    {"Mp3OnAFullDisk", {{"RecType", "1"}, {"SpeedWarned", "1"}}, "64k", true, kNothingWritten, ""},
};

class FullDiskE2E : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDiskE2E, TheTakeEndsOnWholeFramesOrTheBoxSaysNothingWasSaved) {
  const DiskCase& c = GetParam();
  CProgramHome home(c.settings);
  home.environment = {{QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated")},
                      {QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("50")}};
  const QString rec = home.Path("rec");
  CSmallDisk disk(rec, QString::fromLatin1(c.size));
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Why().toStdString();
  if (c.fullAtStart) {
    ASSERT_TRUE(disk.Fill());
  }

  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  // A write failure leaves the window open: the test waits for the box, then
  // for the take to be saved or gone, and ends the program itself.
  QString err;
  QDeadlineTimer up(40000);
  const auto settled = [&] {
    return err.contains(QString::fromLatin1(c.box)) &&
           QDir(rec).entryList({QStringLiteral("psu*.tmp")}, QDir::Files).isEmpty();
  };
  while (!settled() && !up.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    err += QString::fromUtf8(p.readAllStandardError());
  }
  ASSERT_TRUE(settled()) << err.toStdString();
  EXPECT_EQ(p.state(), QProcess::Running) << "a write failure keeps the program open";
  Stop(p);
  err += QString::fromUtf8(p.readAllStandardError());
  int boxes = 0;
  for (const QString& line : err.split('\n')) boxes += line.startsWith('[') && !line.startsWith("[diag]") ? 1 : 0;
  EXPECT_EQ(boxes, 1) << err.toStdString();

  QStringList takes = home.Recordings();
  takes.removeAll(QStringLiteral(".filler"));
  if (*c.extension == 0) {
    EXPECT_TRUE(takes.isEmpty()) << takes.join(", ").toStdString();
    return;
  }
  ASSERT_EQ(takes.size(), 1) << takes.join(", ").toStdString();
  ASSERT_TRUE(takes[0].startsWith(QStringLiteral("Tollisk ")) && takes[0].endsWith(QString(".") + c.extension))
      << takes[0].toStdString();
  const QString path = rec + "/" + takes[0];
  const qint64 size = QFileInfo(path).size();
  const std::string what = c.extension;
  if (what == "wav") {
    EXPECT_GT(size, kWavHeader + 10 * kBlock);
    EXPECT_EQ(SoxiField(path, "-s"), (size - kWavHeader) / 4) << "the header states what the file holds";
  } else if (what == "flac") {
    const ToolRun test = RunTool(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    const QString decoded = home.Path("decoded.wav");
    const ToolRun d =
        RunTool(QStringLiteral("flac"), {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-o"), decoded, path});
    ASSERT_EQ(d.exitCode, 0) << d.output.toStdString();
    const long long stated = SoxiField(path, "-s"), held = SoxiField(decoded, "-s");
    EXPECT_GT(held, 10 * 11025);
    EXPECT_EQ(stated, held) << "the stream information states the length of the frames kept";
    std::printf("[figure] %s: %lld bytes, %lld samples stated, %lld decoded\n", c.name, static_cast<long long>(size),
                stated, held);
  } else {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int frames = 0;
    const qint64 whole = WholeMp3Frames(f.readAll(), &frames);
    EXPECT_GT(frames, 100);
    EXPECT_EQ(whole, size) << "the file ends on a whole frame";
    std::printf("[figure] %s: %lld bytes, %d whole frames, %lld bytes past the last\n", c.name,
                static_cast<long long>(size), frames, static_cast<long long>(size - whole));
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiskCase>& p) { return std::string(p.param.name); });

// The past kept on disk on a small tmpfs of its own, the recordings beside
// it: the tier fills it and stops, says so once, and `/a 1` records its
// minute whole. The first 20 s come at once, so the 10 s that leave the ring
// fill the disk at the start; the rest of the minute comes ten times as fast
// as heard, so the take runs on for seconds after the disk is full.
TEST(FullDiskPastTier, TheTierStopsOnAFullDiskAndTheTakeGoesOnWhole) {
  CProgramHome home({{"PastHours", "1"}, {"WindowSecs", "10"}});
  home.diagnostics = true;
  home.environment = {{QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated")},
                      {QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("20")},
                      {QStringLiteral("TOLLISK_CAPTURE_BLOCK_MS"), QStringLiteral("25")}};
  const QString cache = home.Path("home/.cache");
  ASSERT_TRUE(QDir().mkpath(cache));
  CSmallDisk disk(cache, QStringLiteral("128k"));
  if (!disk.Mounted()) {
    // Root can mount a tmpfs anywhere: there it is a fault of the machine, not a case to skip.
    ASSERT_NE(geteuid(), 0u) << "root could not mount a tmpfs: " << disk.Why().toStdString();
    GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Why().toStdString();
  }
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString err;
  EXPECT_TRUE(WaitForEnd(p, 60000, &err)) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  EXPECT_EQ(err.count(QStringLiteral("past-tier-full")), 1) << "said once: " << err.toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  ExpectOneMinuteOfTone(home);
  QStringList segments = QDir(cache + "/tollisk/past").entryList({QStringLiteral("*.flac")}, QDir::Files);
  EXPECT_FALSE(segments.isEmpty()) << "the newest segments stay";
  std::printf("[figure] the past on a full 128 KiB disk: %lld segments kept\n", static_cast<long long>(segments.size()));
}

}  // namespace
