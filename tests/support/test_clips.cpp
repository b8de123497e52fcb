/*
 * Makes small video files by having the ffmpeg command draw them from its synthetic sources, so no
 * sample files are needed. Both makers build a filter description and pass it to runFfmpeg(),
 * which judges the outcome. videoMissing() lets a test find out beforehand whether clips can be
 * made and decoded.
 */
#include "test_clips.h"

#include <QMediaFormat>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace nimbar::test {

namespace {

bool haveFfmpeg() { return !QStandardPaths::findExecutable("ffmpeg").isEmpty(); }

bool runFfmpeg(const QStringList& args, const std::filesystem::path& file) {
  QProcess ffmpeg;
  // The -y overwrites an existing file rather than asking about it.
  ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
  if (!ffmpeg.waitForFinished(30000)) return false;
  // A crash, an error code or a missing output file each count as failure.
  return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 && std::filesystem::exists(file);
}

}  // namespace

// Each part becomes one input, and the filter joins them in order. Two parts give
// "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v]"; at the default 0.5 seconds and 10 pictures a
// second, each contributes 5 pictures.
bool makeTestClip(const std::filesystem::path& file, const std::vector<ClipPart>& parts, int width, int height) {
  if (!haveFfmpeg() || parts.empty()) return false;
  QStringList args;
  QString inputs;
  for (size_t i = 0; i < parts.size(); ++i) {
    args << "-f" << "lavfi" << "-i"
         << QString("color=c=%1:s=%2x%3:r=10:d=%4")
                .arg(parts[i].colour.name(QColor::HexRgb).replace('#', "0x"))
                .arg(width)
                .arg(height)
                .arg(parts[i].seconds);
    inputs += QString("[%1:v]").arg(i);
  }
  args << "-filter_complex" << inputs + QString("concat=n=%1:v=1:a=0,format=yuv420p[v]").arg(parts.size())
       << "-map" << "[v]" << "-c:v" << "mpeg4" << "-q:v" << "2" << QString::fromStdString(file.string());
  return runFfmpeg(args, file);
}

bool makeAlphaTestClip(const std::filesystem::path& file, QColor colour, QRect box, int width, int height) {
  if (!haveFfmpeg()) return false;
  // Both between() tests include their ends, and QRect's right() is left + width - 1. A box at x 8
  // with width 16 gives between(X,8,23), which is 16 columns. The product is 1 only where both
  // tests hold.
  const QString alpha = QString("if(between(X,%1,%2)*between(Y,%3,%4),255,0)")
                            .arg(box.left())
                            .arg(box.right())
                            .arg(box.top())
                            .arg(box.bottom());
  // The inner quotes are for ffmpeg's own parser, as no shell is involved: without them the commas
  // in the alpha expression would end the filter.
  const QString source = QString("color=c=%1:s=%2x%3:r=10:d=0.5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='%4'")
                             .arg(colour.name(QColor::HexRgb).replace('#', "0x"))
                             .arg(width)
                             .arg(height)
                             .arg(alpha);
  return runFfmpeg({"-f", "lavfi", "-i", source, "-c:v", "png", QString::fromStdString(file.string())}, file);
}

std::string videoMissing() {
  if (!haveFfmpeg()) return "the ffmpeg command is not installed";
  if (QMediaFormat().supportedFileFormats(QMediaFormat::Decode).isEmpty())
    return "no Qt Multimedia backend decodes video here";
  return {};
}

}  // namespace nimbar::test
