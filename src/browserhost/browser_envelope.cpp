/*
 * Turns a chat message from the extension into an agent event envelope, or into nothing when it
 * does not qualify. browserEnvelope() first checks type, state and session, which can each reject
 * the message, then fills the payload with filtered or shortened values. The other members never
 * reject a message: bad text gets a fallback and a bad id is left out. browserChatRecord() keeps
 * the members in their unshortened form, so that another envelope can be built from them later.
 */
#include "browserhost/browser_envelope.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cmath>
#include <string_view>

namespace nimbar {

namespace {

using nlohmann::json;

constexpr std::string_view sessionAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:";
constexpr size_t sessionLimit = 160;

// The member's text, or "" when it is missing or not text.
std::string memberText(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Calls `visit` with each grapheme cluster of `text` until it returns false.
template <typename Visit>
void forEachGrapheme(const QString& text, Visit visit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  // toNextBoundary() returns -1 past the end, which fails the test against start and ends the
  // loop, for empty text as well.
  for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
    if (!visit(QStringView(text).mid(start, end - start))) return;
    start = end;
  }
}

// Adds up the UTF-16 length of whole clusters, so the cut never separates a letter from its
// combining marks. With limit 2, an "e" plus combining accent, "b" and "c" give a length of 3,
// which keeps the accented letter and the "b".
QString cutGraphemes(const QString& text, int limit) {
  qsizetype length = 0;
  int count = 0;
  forEachGrapheme(text, [&](QStringView cluster) {
    if (count == limit) return false;
    ++count;
    length += cluster.size();
    return true;
  });
  return text.left(length);
}

// Letters and numbers of any script (judged by a cluster's first code point)
// and "-", lower-cased; "web" when nothing is left.
std::string siteKey(const json& chat) {
  // The cut comes before the filter, so characters dropped below still count towards the 40. "My
  // Site-2" becomes "mysite-2".
  const QString cut = cutGraphemes(QString::fromStdString(memberText(chat, "site")), 40);
  QString kept;
  forEachGrapheme(cut, [&](QStringView cluster) {
    const char32_t first = cluster.toUcs4().value(0);
    if (QChar::isLetterOrNumber(first) || cluster == u"-") kept += cluster;
    return true;
  });
  const std::string key = kept.toLower().toStdString();
  return key.empty() ? "web" : key;
}

}  // namespace

// The integer part of a JSON number that fits in 64 bits; none otherwise.
std::optional<int64_t> browserWholeNumber(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) {
    // An unsigned value above INT64_MAX would come out of the conversion below as a different
    // number, so it is refused.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
  }
  if (!it->is_number_float()) return std::nullopt;
  // Truncation goes towards zero: 12.9 gives 12 and -3.7 gives -3.
  const double value = std::trunc(it->get<double>());
  // The bounds lie just inside the 64-bit range, where the cast is defined. The negated form also
  // refuses NaN, because comparisons with NaN are false.
  if (!(value >= -9.2e18 && value <= 9.2e18)) return std::nullopt;
  return static_cast<int64_t>(value);
}

json browserChatRecord(const json& chat) {
  json record = json::object();
  for (const char* key : {"type", "state", "session", "site", "siteName", "title", "url", "focused"}) {
    auto it = chat.find(key);
    // Members of another type are left out, so a stored record holds no nested objects or arrays.
    if (it != chat.end() && (it->is_string() || it->is_boolean())) record[key] = *it;
  }
  for (const char* key : {"tabId", "windowId"})
    if (auto id = browserWholeNumber(chat, key)) record[key] = *id;
  return record;
}

std::optional<BrowserHookEvent> browserHookEvent(const std::string& state) {
  if (state == "started") return BrowserHookEvent{"UserPromptSubmit", std::nullopt};
  if (state == "finished") return BrowserHookEvent{"Stop", std::nullopt};
  if (state == "needs_input") return BrowserHookEvent{"Notification", "permission_prompt"};
  if (state == "title") return BrowserHookEvent{"Notification", "browser_title"};
  if (state == "ended") return BrowserHookEvent{"SessionEnd", std::nullopt};
  return std::nullopt;
}

std::optional<std::string> browserSessionId(const json& chat) {
  std::string kept;
  for (char c : memberText(chat, "session")) {
    // The limit counts kept characters only, without the "web:" prefix. The filter works byte by
    // byte, so every byte of a non-ASCII character is dropped: "a/b c" gives "web:abc".
    if (kept.size() == sessionLimit) break;
    if (sessionAlphabet.find(c) != std::string_view::npos) kept += c;
  }
  if (kept.empty()) return std::nullopt;
  return "web:" + kept;
}

std::optional<std::string> browserSafeURL(const std::string& text) {
  // QUrl folds the scheme to lower case, so the exact spelling is checked on
  // the text itself.
  if (!text.starts_with("https:")) return std::nullopt;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
  // In a valid address the first "#" starts the fragment.
  return text.substr(0, text.find('#'));
}

std::string browserCutText(const std::string& text, int limit) {
  return cutGraphemes(QString::fromStdString(text), limit).toStdString();
}

std::optional<json> browserEnvelope(const json& chat, pid_t pid, const std::string& bundle,
                                    const std::string& socket) {
  if (!chat.is_object() || memberText(chat, "type") != "chat") return std::nullopt;
  auto state = chat.find("state");
  if (state == chat.end() || !state->is_string()) return std::nullopt;
  const auto event = browserHookEvent(state->get<std::string>());
  if (!event) return std::nullopt;
  const auto session = browserSessionId(chat);
  if (!session) return std::nullopt;

  json payload = json::object();
  payload["session_id"] = *session;
  payload["hook_event_name"] = event->name;
  if (event->notificationType) payload["notification_type"] = *event->notificationType;
  payload["site"] = siteKey(chat);
  payload["site_name"] = browserCutText(memberText(chat, "siteName"), 40);
  payload["title"] = browserCutText(memberText(chat, "title"), 200);
  // The length is cut before the check, so what is validated is what is sent. A refused address
  // becomes an empty string and the event still goes out.
  payload["url"] = browserSafeURL(browserCutText(memberText(chat, "url"), 2048)).value_or("");
  payload["browser"] = bundle;
  payload["bridge_socket"] = socket;
  auto focused = chat.find("focused");
  // A missing or non-boolean value counts as not focused.
  payload["browser_tab_focused"] = focused != chat.end() && focused->is_boolean() && focused->get<bool>();
  if (auto tab = browserWholeNumber(chat, "tabId")) payload["browser_tab_id"] = *tab;
  if (auto window = browserWholeNumber(chat, "windowId")) payload["browser_window_id"] = *window;

  return json{{"v", 2},       {"source", "browser"}, {"mode", "send"}, {"host", ""},
              {"pid", pid},   {"bundle", bundle},    {"payload", payload}};
}

}  // namespace nimbar
