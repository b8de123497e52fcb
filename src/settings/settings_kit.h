#pragma once

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;
class QLabel;

namespace nimbar {

class NimbarModel;
class NimbarSettingsGroup;

// A round icon button: a small drawn symbol over a faint circle. Its hint
// is the accessible name and the hover tip; `key`, when not empty, is added
// to the tip and given as the accessible description.
class NimbarSettingsIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarSettingsIconButton(const std::string& symbol, const QString& hint, const QString& key,
                           std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {22, 22}; }
  const std::string& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
};

// A push button for a row; `destructive` draws its title in red.
QAbstractButton* nimbarSettingsRowAction(const QString& title, bool destructive, std::function<void()> action);

// A text of several lines, committed on focus loss and when it leaves the
// screen: empty lines dropped, each line trimmed, joined by "\n", written
// only when it differs from the stored value.
class NimbarSettingsMultiText : public QWidget {
  Q_OBJECT
 public:
  NimbarSettingsMultiText(const QString& label, const QString& note, const std::string& key, const QString& value,
                          const QString& placeholder, QWidget* parent = nullptr);
  QPlainTextEdit* editor() const { return editor_; }
  void commit();

 protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string key_;
  QString value_;
  QPlainTextEdit* editor_;
};

// The multi-line commit rule on its own.
QString nimbarSettingsMultiLineValue(const QString& draft);

// A page's small secondary text (11 or 12 pt).
QLabel* nimbarSettingsNoteLabel(const QString& text, double pt, QWidget* parent = nullptr);

// The model's agent integration state; a missing or mistyped key is the
// caller's fallback.
nlohmann::json nimbarHookStatus(NimbarModel* model);
bool nimbarHookBool(const nlohmann::json& status, const char* key);
std::optional<std::string> nimbarHookText(const nlohmann::json& status, const char* key);

// Actions that are not preference patches. The watch signals once after
// each returns, so the pages show what the action changed beyond the
// fields the watch follows.
void nimbarSettingsRunCommand(NimbarModel* model, const std::string& command);
void nimbarSettingsSetAgentHooks(NimbarModel* model, bool on);

}  // namespace nimbar
