#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;

namespace nimbar {

// The growing text field of the composer and of the question answer field:
// it wraps, and its owner sizes it by the number of lines (at most six,
// then it scrolls). Return submits when the field submits (else it does
// nothing); Shift+Return and Alt+Return break the line. The placeholder is
// its accessible name.
class AgentComposerField : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit AgentComposerField(const QString& placeholder, QWidget* parent = nullptr);

  void setPlaceholder(const QString& placeholder);
  void setSubmits(bool submits) { submits_ = submits; }
  void setTextColor(const QColor& color);
  // Replaces the text without an `edited` signal; the cursor goes to the end.
  void setTextQuietly(const QString& text);
  QString text() const { return toPlainText(); }
  // The lines the placeholder wraps to in a field `width` wide (1 without one).
  int placeholderLines(int width) const;

 signals:
  void edited(const QString& text);
  void submitted();
  void focusChanged(bool focused);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void centreText();

  bool submits_ = false;
  bool quiet_ = false;
};

// A pasted picture in the composer: the picture filling a 22-point square
// with rounded corners; pressing it removes the picture.
class AgentImageChip : public QAbstractButton {
  Q_OBJECT
 public:
  AgentImageChip(const std::string& path, QWidget* parent = nullptr);
  const std::string& path() const { return path_; }
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string path_;
  QImage picture_;  // null when the file cannot be loaded
};

// The chips of the attached pictures, in order; hidden while there is none.
class AgentImageChips : public QWidget {
  Q_OBJECT
 public:
  explicit AgentImageChips(QWidget* parent = nullptr);
  void setImages(const std::vector<std::string>& images);
  const std::vector<AgentImageChip*>& chips() const { return chips_; }

 signals:
  void removeRequested(const std::string& path);

 private:
  QHBoxLayout* row_ = nullptr;
  std::vector<std::string> images_;
  std::vector<AgentImageChip*> chips_;
};

}  // namespace nimbar
