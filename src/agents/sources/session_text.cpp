/*
 * Derives short display texts from raw agent text: prompts without wrapper markup, visible
 * replies, tool details, transcript titles, site names and plain text without Markdown. Most
 * functions are pure string transformations that hand back their input, or a trimmed form of it,
 * when the expected markup is incomplete. Prompt cleaning chains several of them, and their order
 * matters. Only the title lookup touches a file, and it reads bounded pieces from the end and the
 * start.
 */
#include "agents/sources/session_text.h"

#include "agents/sources/text_units.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "core/fd/regular_file.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace nimbar {

namespace {

// A whole tagged element: opening tag, shortest content, matching closing tag.
const QRegularExpression& taggedBlock() {
  // The back reference ties the closing tag to the opening name, so "<a>x</b>" does not match.
  // Compiling once per thread avoids rebuilding the pattern on each call.
  thread_local const QRegularExpression re(
      QStringLiteral(R"(<([a-zA-Z][\w-]*)(\s[^>]*)?>[\s\S]*?</\1>)"),
      QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// "<" then only letters, "-" or "_" up to the first ">": a dangling opening tag.
bool beginsWithBareTag(const std::string& text) {
  if (!text.starts_with("<")) return false;
  const auto close = text.find('>');
  if (close == std::string::npos) return false;
  const QString name = QString::fromUtf8(text.data() + 1, static_cast<qsizetype>(close - 1));
  for (QChar c : name) {
    if (!c.isLetter() && c != u'-' && c != u'_') return false;
  }
  return true;
}

}  // namespace

// Lines are trimmed, blank ones dropped and the rest joined by single spaces before the cut, so
// indentation does not use up the limit: " a", "" and "b " give "a b".
std::string agentOneLine(const std::string& text, int limit) {
  std::string joined;
  for (const QString& line : splitLines(QString::fromUtf8(text))) {
    const QString piece = line.trimmed();
    if (piece.isEmpty()) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined += piece.toStdString();
  }
  return cutToCharacters(joined, limit);
}

// Unwraps a heartbeat element only if it is complete: both of its tags, an automation id and the
// wanted field must be there, else the whole trimmed text is returned.
std::string agentHeartbeatText(const std::string& text, const std::string& field) {
  const std::string t = trimText(text);
  const auto open = t.find("<heartbeat>");
  if (open == std::string::npos) return t;
  const auto innerStart = open + std::string_view("<heartbeat>").size();
  const auto close = t.find("</heartbeat>", innerStart);
  if (close == std::string::npos) return t;
  const std::string inner = t.substr(innerStart, close - innerStart);
  if (inner.find("<automation_id>") == std::string::npos ||
      inner.find("</automation_id>") == std::string::npos) {
    return t;
  }
  const std::string fieldOpen = "<" + field + ">";
  const auto fieldStart = inner.find(fieldOpen);
  if (fieldStart == std::string::npos) return t;
  const auto contentStart = fieldStart + fieldOpen.size();
  const auto fieldEnd = inner.find("</" + field + ">", contentStart);
  if (fieldEnd == std::string::npos) return t;

  const std::string outside =
      trimText(t.substr(0, open) + t.substr(close + std::string_view("</heartbeat>").size()));
  // Text around the element wins over the field inside it: "Done <heartbeat>...</heartbeat>" gives
  // "Done".
  if (!outside.empty()) return outside;
  return trimText(inner.substr(contentStart, fieldEnd - contentStart));
}

std::string agentVisibleReply(const std::string& text) {
  return agentHeartbeatText(text, "message");
}

std::string agentCodexQuestionReplies(const std::string& text) {
  static constexpr std::string_view kOpen = "<send_user_message_question_reply>";
  static constexpr std::string_view kClose = "</send_user_message_question_reply>";
  std::string result = text;
  for (;;) {
    const auto open = result.find(kOpen);
    if (open == std::string::npos) return result;
    const auto contentStart = open + kOpen.size();
    const auto close = result.find(kClose, contentStart);
    if (close == std::string::npos) return result;

    std::string answers;
    // Unparsable content becomes a null value, which is no array, so the block is replaced by
    // nothing.
    const auto parsed =
        parseJson(trimText(result.substr(contentStart, close - contentStart))).value_or(nlohmann::json());
    // One element that is not an object rejects the whole list, whereas an object without a
    // textual "answer" is merely skipped below.
    const bool arrayOfObjects =
        parsed.is_array() && std::all_of(parsed.begin(), parsed.end(), [](const auto& e) { return e.is_object(); });
    if (arrayOfObjects) {
      for (const auto& entry : parsed) {
        const auto answer = entry.find("answer");
        if (answer == entry.end() || !answer->is_string()) continue;
        if (!answers.empty()) answers.push_back('\n');
        answers += answer->template get<std::string>();
      }
    }
    // The search restarts on the changed text, so several blocks are replaced in turn, each by its
    // answers, one per line.
    result.replace(open, close + kClose.size() - open, answers);
  }
}

// Extracts the request from a prompt whose first line is a "# " heading ending in a colon. If that
// shape does not match, the original text comes back untrimmed.
std::string agentCodexRequest(const std::string& text) {
  const std::string t = trimText(text);
  if (!t.starts_with("# ")) return text;
  const std::string firstLine = t.substr(0, t.find('\n'));
  if (firstLine.empty() || firstLine.back() != ':') return text;
  static constexpr std::string_view kHeading = "\n## My request:";
  const auto heading = t.find(kHeading);
  if (heading == std::string::npos) return text;

  const std::string request = trimText(t.substr(heading + kHeading.size()));
  if (!request.empty()) return request;

  // With an empty request, the names in the "## " headings before it stand in for it.
  std::string titles;
  size_t start = 0;
  const std::string before = t.substr(0, heading);
  while (start <= before.size()) {
    auto end = before.find('\n', start);
    if (end == std::string::npos) end = before.size();
    const std::string line = before.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("## ")) continue;
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    if (!titles.empty()) titles.push_back(' ');
    // The name lies between "## " and the first ": ". In "## a.txt: x" the colon is at 8, so five
    // characters from 3 give "[a.txt]".
    titles += "[" + line.substr(3, colon - 3) + "]";
  }
  return titles;
}

std::string agentCleanPrompt(const std::string& text) {
  // Heartbeats and question replies are tagged elements themselves. They must be unpacked before
  // the tag removal below, which would delete them together with their content.
  std::string step = agentHeartbeatText(text, "instructions");
  step = agentCodexQuestionReplies(step);
  step = agentCodexRequest(step);

  QString stripped = QString::fromUtf8(step);
  stripped.remove(taggedBlock());
  const std::string result = stripped.trimmed().toStdString();

  // A lone instructions heading is what remains once its tagged body is gone, so it does not count
  // as a prompt. With further lines the text is kept.
  if (result.starts_with("# AGENTS.md instructions") && result.find('\n') == std::string::npos) return {};
  if (beginsWithBareTag(result)) return {};
  return result;
}

std::string agentToolDetail(const nlohmann::json* input) {
  if (!input || !input->is_object()) return {};
  // The order is the priority: with both "command" and "description" present, the command is
  // shown. Empty or non-string values pass the turn to the next key.
  static constexpr std::string_view kKeys[] = {"command", "file_path", "path", "pattern",
                                                "url", "query", "description", "prompt"};
  for (std::string_view key : kKeys) {
    const auto it = input->find(key);
    if (it == input->end() || !it->is_string()) continue;
    std::string value = it->get<std::string>();
    if (value.empty()) continue;
    if (key == "file_path" || key == "path") value = lastPathComponent(value);
    return agentOneLine(value, 120);
  }
  return {};
}

namespace {

constexpr std::size_t kTitleWindow = 262144;

struct TitleScan {
  std::optional<std::string> custom;
  std::optional<std::string> generated;
};

// Later records overwrite earlier ones, so the last title of each kind in the block wins. A line
// cut off at the edge of the window is skipped unless it parses as an object.
void scanTitleBlock(const std::string& block, TitleScan& scan) {
  size_t start = 0;
  while (start < block.size()) {
    auto end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    const std::string_view line(block.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line.size() > 4095) continue;
    // This cheap text search spares the JSON parser the lines that cannot hold a title record.
    if (line.find("-title\"") == std::string_view::npos) continue;
    // The parser refuses invalid UTF-8, which skips such lines too.
    const auto record = parseJson(line).value_or(nlohmann::json());
    if (!record.is_object()) continue;
    const auto type = record.find("type");
    if (type == record.end() || !type->is_string()) continue;
    if (*type == "custom-title") {
      if (auto title = jsonMemberText(record, "customTitle")) scan.custom = title;
    } else if (*type == "ai-title") {
      if (auto title = jsonMemberText(record, "aiTitle")) scan.generated = title;
    }
  }
}

std::optional<std::string> scannedTitle(const TitleScan& scan) {
  // A custom title goes before a generated one, but one that is blank after trimming gives way to
  // it.
  for (const auto& candidate : {scan.custom, scan.generated}) {
    if (!candidate) continue;
    std::string line = agentOneLine(*candidate, 160);
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> agentTranscriptTitle(const std::string& path) {
  const auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  TitleScan tail;
  // The end is read first, because the newest title record lies there; the start is tried only if
  // the end yields none.
  scanTitleBlock(readRegularTail(*file, kTitleWindow), tail);
  if (auto title = scannedTitle(tail)) return title;
  // A file no larger than the window has already been read whole.
  if (file->size <= kTitleWindow) return std::nullopt;

  TitleScan head;
  scanTitleBlock(readRegularSpan(*file, 0, kTitleWindow), head);
  return scannedTitle(head);
}

std::optional<std::string> agentWebSiteName(const std::string& source) {
  static constexpr std::string_view kPrefix = "web:";
  if (!source.starts_with(kPrefix)) return std::nullopt;
  const std::string site = source.substr(kPrefix.size());
  static const std::pair<std::string_view, std::string_view> kSites[] = {
      {"chatgpt", "ChatGPT"}, {"claude", "Claude"}, {"gemini", "Gemini"},     {"aistudio", "AI Studio"},
      {"grok", "Grok"},       {"deepseek", "DeepSeek"}, {"kimi", "Kimi"},     {"qwen", "Qwen"},
      {"perplexity", "Perplexity"}, {"mistral", "Le Chat"},
  };
  // This name depends on the interface language, so it cannot sit in the static table.
  if (site == "doubao") return L("豆包", "Doubao");
  for (const auto& [key, name] : kSites) {
    if (site == key) return std::string(name);
  }
  // An unknown site is shown under its own key: "web:foo" gives "foo".
  return site;
}

std::string agentStripCitations(const std::string& text) {
  static constexpr std::string_view kOpen = "<oai-mem-citation>";
  static constexpr std::string_view kClose = "</oai-mem-citation>";
  if (text.find(kOpen) == std::string::npos) return text;
  std::string result;
  size_t from = 0;
  for (;;) {
    const auto open = text.find(kOpen, from);
    // A missing opening tag and a missing closing tag both end up as npos here, so the rest of the
    // text, an unclosed citation included, is copied unchanged.
    const auto close = open == std::string::npos ? open : text.find(kClose, open + kOpen.size());
    if (close == std::string::npos) {
      result.append(text, from, std::string::npos);
      return result;
    }
    result.append(text, from, open - from);
    from = close + kClose.size();
  }
}

std::string agentPlainText(const std::string& text) {
  thread_local const QRegularExpression marker(QStringLiteral(R"(^\s*(#{1,6}\s+|[-*+]\s+|>\s?))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
  thread_local const QRegularExpression link(QStringLiteral(R"(\[([^\]\n]+)\]\([^)\n]+\))"));
  QStringList lines = QString::fromUtf8(text).split(u'\n');
  // The pattern is anchored, so it must run line by line, and one marker goes per line: "> # Hi"
  // becomes "# Hi".
  for (QString& line : lines) line.remove(marker);
  QString plain = lines.join(u'\n');
  // Links keep only their label: "[Docs](page)" becomes "Docs".
  plain.replace(link, QStringLiteral("\\1"));
  plain.remove(QStringLiteral("**"));
  plain.remove(u'`');
  return plain.toStdString();
}

}  // namespace nimbar
