/*
 * Sorts the files of an imported cat look by mood and picks what to show from them. A base name
 * goes through catSkinMoodNamed and the alias table to a mood key; an AgentCatMood value reaches
 * the same keys through catSkinMood, which is how CatSkin::framesFor joins the two.
 * catNaturalCompare gives file names an order, and catSkinFrameIndex turns a running time into a
 * frame number. The tables are static, built on first use and not changed afterwards.
 */
#include "cat/cat_skin.h"

#include "core/language.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

QString lowerExtension(const std::filesystem::path& file) {
  QString ext = QString::fromStdString(file.extension().string()).toLower();
  return ext.startsWith('.') ? ext.mid(1) : ext;
}

bool listed(const std::vector<std::string>& list, const QString& ext) {
  return std::find(list.begin(), list.end(), ext.toStdString()) != list.end();
}

std::optional<std::string> alias(const QString& word) {
  const auto& table = catSkinAliases();
  auto it = table.find(word);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The digits at i onwards, as a run.
qsizetype digitRunEnd(const QString& s, qsizetype i) {
  while (i < s.size() && s[i].isDigit()) ++i;
  return i;
}

// Compares lengths once leading zeros are gone, so runs too long for an integer still work: "10"
// beats "9" because it is longer, and "007" equals "7". One digit is kept, so "000" compares as
// "0".
int compareDigitRuns(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == '0') a = a.mid(1);
  while (b.size() > 1 && b.front() == '0') b = b.mid(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

const std::vector<std::string>& catSkinMoods() {
  static const std::vector<std::string> keys{"calm", "working", "waiting", "done", "failed", "compacting"};
  return keys;
}

std::string catSkinMoodName(const std::string& key) {
  if (key == "working") return L("干活", "Working");
  if (key == "waiting") return L("等你", "Needs you");
  if (key == "done") return L("完成", "Done");
  if (key == "failed") return L("出错", "Failed");
  if (key == "compacting") return L("压缩", "Compacting");
  return L("平静", "Calm");
}

std::string catSkinMood(AgentCatMood mood) {
  switch (mood) {
    case AgentCatMood::calm: return "calm";
    case AgentCatMood::working: return "working";
    case AgentCatMood::compacting: return "compacting";
    case AgentCatMood::waiting: return "waiting";
    case AgentCatMood::done: return "done";
    case AgentCatMood::failed:
    case AgentCatMood::failedQuiet: return "failed";
  }
  return "calm";
}

const std::map<QString, std::string>& catSkinAliases() {
  static const std::map<QString, std::string> table = [] {
    const std::vector<std::pair<std::string, std::vector<const char*>>> rows{
        {"calm", {"calm", "idle", "default", "normal", "stand", "front", "平静", "待机", "默认", "正面", "发呆",
                  "待机呼吸休闲"}},
        {"working", {"working", "work", "thinking", "think", "busy", "code", "coding", "command", "干活", "工作",
                     "思考", "思考中", "敲命令", "改代码", "翻文件", "工作状态-思考冒泡", "工作状态-忙碌点按",
                     "工作状态-清点归档"}},
        {"waiting", {"waiting", "wait", "approval", "approve", "ask", "question", "等你", "等待", "等批准", "授权",
                     "提问", "工作状态-原地踱步张望"}},
        {"done", {"done", "finish", "finished", "success", "complete", "end", "完成", "收工", "做完",
                  "工作状态-雀跃庆祝"}},
        {"failed", {"failed", "fail", "error", "出错", "报错", "失败", "工作状态-垂头叹气冒汗"}},
        {"compacting", {"compacting", "compact", "压缩", "原地重力下蹲压缩"}},
    };
    std::map<QString, std::string> out;
    // emplace keeps the first entry, so a word listed under two moods would go to the earlier row.
    for (const auto& [key, words] : rows)
      for (const char* word : words) out.emplace(QString::fromUtf8(word), key);
    return out;
  }();
  return table;
}

std::optional<std::string> catSkinMoodNamed(const QString& baseName) {
  static const QRegularExpression trailingNumber(QStringLiteral("[-_ ]*\\d+$"));
  static const QRegularExpression trailingDigits(QStringLiteral("\\d+$"));
  static const QRegularExpression separators(QStringLiteral("[-_ .]"));
  QString name = baseName.toLower();
  name.remove(trailingNumber);
  // The whole name goes first because some clip names in the table contain "-", and their pieces
  // are not in the table. "Work-2" becomes "work" and matches here.
  if (auto mood = alias(name)) return mood;
  // For "my_done2_cat" the pieces are "my", "done2" and "cat"; the second loses its digit and
  // gives "done".
  for (QString piece : name.split(separators, Qt::SkipEmptyParts)) {
    piece.remove(trailingDigits);
    if (auto mood = alias(piece)) return mood;
  }
  return std::nullopt;
}

const std::vector<std::string>& catSkinImageTypes() {
  // Holds the video types too, so catSkinAccepts takes clips; a new video type belongs in both
  // lists.
  static const std::vector<std::string> types{"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "mov", "mp4", "m4v"};
  return types;
}

const std::vector<std::string>& catSkinVideoTypes() {
  static const std::vector<std::string> types{"mov", "mp4", "m4v"};
  return types;
}

bool catSkinAccepts(const std::filesystem::path& file) { return listed(catSkinImageTypes(), lowerExtension(file)); }
bool catSkinIsVideo(const std::filesystem::path& file) { return listed(catSkinVideoTypes(), lowerExtension(file)); }

int catNaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      const qsizetype ie = digitRunEnd(a, i), je = digitRunEnd(b, j);
      // "img2" sorts before "img10" here. Runs of equal value such as "02" and "2" may differ in
      // length, so each side moves on by its own run.
      if (int c = compareDigitRuns(QStringView(a).mid(i, ie - i), QStringView(b).mid(j, je - j))) return c;
      i = ie;
      j = je;
      continue;
    }
    const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::vector<std::filesystem::path> CatSkin::framesFor(AgentCatMood mood) const {
  // An empty list counts as no files and also falls back to calm. The result is empty when calm
  // has none either.
  auto it = frames.find(catSkinMood(mood));
  if (it != frames.end() && !it->second.empty()) return it->second;
  it = frames.find("calm");
  return it == frames.end() ? std::vector<std::filesystem::path>{} : it->second;
}

std::optional<QRectF> CatSkin::crop(const std::filesystem::path& file) const {
  auto it = crops.find(file.filename().string());
  if (it == crops.end()) return std::nullopt;
  return it->second;
}

int catSkinFrameIndex(const std::vector<double>& durations, double time, bool animated) {
  // This 0 is not a valid index, so the caller must check for an empty list itself.
  if (durations.empty()) return 0;
  double total = 0;
  for (double d : durations) total += d;
  if (!animated || durations.size() == 1 || !(total > 0)) return 0;
  // With durations 0.2 and 0.3, a time of 0.8 leaves 0.3; that is past the first frame, and the
  // remaining 0.1 falls in the second, so the result is 1.
  double t = std::fmod(time, total);
  for (size_t i = 0; i < durations.size(); ++i) {
    if (t < durations[i]) return static_cast<int>(i);
    t -= durations[i];
  }
  // Rounding in the subtractions can leave t at or just above the last duration; the last frame is
  // shown then.
  return static_cast<int>(durations.size() - 1);
}

}  // namespace nimbar
