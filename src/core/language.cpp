/*
 * Holds one process-wide choice between English and Chinese and picks the matching text for the
 * callers of L and LQ. Readers and the setter alike pass the one-time decision first, after which
 * the flag is a plain atomic that needs no lock.
 */
#include "core/language.h"

#include "core/defaults_store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

#include <atomic>
#include <mutex>

namespace nimbar {

namespace {

std::atomic<bool> englishFlag{false};
std::once_flag decided;

void decideOnce() {
  std::call_once(decided, [] {
    englishFlag = nimbarEnglishFor(DefaultsStore::shared().string(nimbarLastLocaleKey),
                               QLocale::system().uiLanguages());
  });
}

}  // namespace

bool nimbarEnglishFor(const std::optional<std::string>& storedLocale,
                      const QStringList& preferredLanguages) {
  std::string choice = "zh";
  if (storedLocale) {
    choice = *storedLocale;
  } else if (!preferredLanguages.isEmpty()) {
    choice = preferredLanguages.first().toStdString();
  }
  // A stored "en-GB" beats a first system language of "zh-CN" and gives English.
  return !choice.starts_with("zh");
}

bool nimbarEnglish() {
  decideOnce();
  return englishFlag.load(std::memory_order_relaxed);
}

void setNimbarEnglish(bool value) {
  // Deciding first keeps a later first read from overwriting the value set here.
  decideOnce();
  // The exchange returns the old value in one step, so of two threads setting the same new value
  // one posts the event.
  const bool before = englishFlag.exchange(value, std::memory_order_relaxed);
  // Windows built in the old language (the main menu bars) rebuild on this.
  if (before != value && QCoreApplication::instance())
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LanguageChange));
}

std::string L(std::string_view chinese, std::string_view english) {
  return std::string(nimbarEnglish() ? english : chinese);
}

QString LQ(std::string_view chinese, std::string_view english) {
  auto text = nimbarEnglish() ? english : chinese;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace nimbar
