#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace nimbar {

// A small glyph button of a row: our own painted chevrons and archive box.
class AgentGlyphButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Glyph { chevronUp, chevronDown, archive };
  AgentGlyphButton(Glyph glyph, QWidget* parent = nullptr);
  void setGlyph(Glyph glyph);
  Glyph glyph() const { return glyph_; }
  QSize sizeHint() const override { return {16, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
};

// A plain text button (no chrome) in a given font and colour.
class AgentTextButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace nimbar
