#pragma once

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace nimbar {

// Writes a one-field edit through the settings view that holds `from`:
// the model's validated preference path; a refusal becomes the pane's red
// notice, the next accepted edit clears it. Outside a settings view, and
// once the model is gone, it writes nothing. True when the edit was stored.
bool nimbarSettingsApply(const QWidget* from, const nlohmann::json& patch);

// The value a slider released at `released` stores: the nearest multiple
// of `step` (halves away from zero), or none within a tenth of a step of
// the stored value.
std::optional<double> nimbarSliderRelease(double released, double stored, double step);

// A titled card stacking rows with inset dividers; its title is its anchor.
class NimbarSettingsGroup : public QWidget {
  Q_OBJECT
 public:
  NimbarSettingsGroup(const QString& title, const QString& footer, QWidget* parent = nullptr);
  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* card_;
  QVBoxLayout* rows_;
};

// A labelled row with an optional note and a control on the right. Locked
// rows are dimmed to 0.45 and ignore input.
class NimbarSettingsRow : public QWidget {
  Q_OBJECT
 public:
  NimbarSettingsRow(const QString& label, const QString& note, QWidget* control, QWidget* parent = nullptr);
  void setLocked(bool locked);
  // Shows `note` under the label at once; empty hides it.
  void setNote(const QString& note);

 private:
  QLabel* note_ = nullptr;
};

// The switch of a Boolean preference, painted our way.
class NimbarSettingsToggle : public QAbstractButton {
  Q_OBJECT
 public:
  explicit NimbarSettingsToggle(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

NimbarSettingsRow* nimbarSettingsSwitch(const QString& label, const QString& note, const std::string& key, bool isOn,
                                        bool locked = false);

using NimbarSettingsOptions = std::vector<std::pair<nlohmann::json, QString>>;
QComboBox* nimbarSettingsPicker(const QString& label, const std::string& key, const nlohmann::json& value,
                                const NimbarSettingsOptions& options);
NimbarSettingsRow* nimbarSettingsChoice(const QString& label, const QString& note, const std::string& key,
                                        const nlohmann::json& value, const NimbarSettingsOptions& options,
                                        bool locked = false);

// A slider over whole steps. A drag writes when released; every other change
// (a key, a click on the groove, the wheel while the slider has the keyboard,
// a screen reader setting its value) writes at once. A key, a groove click
// and a wheel notch each move one step. The wheel over a slider without the
// keyboard scrolls the page. The optional reset link writes at once.
class NimbarSettingsSlider : public QWidget {
  Q_OBJECT
 public:
  struct Reset {
    QString label;
    double value;
  };
  NimbarSettingsSlider(const QString& label, const QString& note, const std::string& key, double value, double low,
                       double high, double step, std::optional<Reset> reset, std::function<QString(double)> format,
                       QWidget* parent = nullptr);
  QSlider* slider() const { return slider_; }
  double shown() const;

 private:
  double toValue(int position) const;
  int toPosition(double value) const;
  void moved(int position);
  void released();
  void write(std::optional<double> value);

  static constexpr int positions = 1000;

  std::string key_;
  double value_, low_, high_, step_;
  std::optional<double> draft_;
  std::function<QString(double)> format_;
  QSlider* slider_;
  QLabel* capsule_;
};

// A one-line text preference, committed on Return, focus loss and when the
// row leaves the screen; trimmed, written only when it differs.
class NimbarSettingsText : public QWidget {
  Q_OBJECT
 public:
  NimbarSettingsText(const QString& label, const QString& note, const std::string& key, const QString& value,
                     const QString& placeholder, QWidget* parent = nullptr);
  QLineEdit* editor() const { return editor_; }
  void commit();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  std::string key_;
  QString value_;
  QLineEdit* editor_;
};

// A small push button running `action`.
QAbstractButton* nimbarSettingsAction(const QString& title, std::function<void()> action);

}  // namespace nimbar
