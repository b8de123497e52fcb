#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;

namespace nimbar {

class NimbarSettingsGroup;

// Adds a titled group (with an optional footer) at the end of a page.
NimbarSettingsGroup* nimbarAddSettingsGroup(QWidget* page, const QString& title, const QString& footer = {});

// One segment of a segmented picker.
class NimbarSettingsSegment : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarSettingsSegment(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A row of exclusive segments; picking one calls `picked` with the picker
// and the segment's value.
// The container carries `name` as its object name and each segment
// "<name>-<value>".
class NimbarSettingsSegments : public QWidget {
  Q_OBJECT
 public:
  struct Option {
    std::string value;
    QString title;
    bool enabled = true;
  };
  NimbarSettingsSegments(const QString& name, const QString& label, const std::vector<Option>& options,
                         const std::string& selected, std::function<void(QWidget*, const std::string&)> picked,
                         QWidget* parent = nullptr);
  NimbarSettingsSegment* segment(const std::string& value) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A key cap: the caption on a faint capsule.
class NimbarKeyCap : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarKeyCap(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A row that makes its content afresh whenever `signal` of `sender` fires
// (the old content goes on a later turn).
class NimbarSettingsRedrawn : public QWidget {
  Q_OBJECT
 public:
  using Make = std::function<QWidget*()>;
  explicit NimbarSettingsRedrawn(Make make, QWidget* parent = nullptr);
  template <class Sender, class Signal>
  NimbarSettingsRedrawn(Sender* sender, Signal signal, Make make) : NimbarSettingsRedrawn(std::move(make)) {
    connect(sender, signal, this, &NimbarSettingsRedrawn::redraw);
  }
  void redraw();

 private:
  Make make_;
  QWidget* inner_ = nullptr;
};

// The faint capsule of key caps and the recorder.
void nimbarPaintKeyCapsule(QWidget* on, const QColor& outline);

}  // namespace nimbar
