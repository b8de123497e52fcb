/*
 * Paints the parts of the cat tab straight from the model: the cat, its speech bubble, the text
 * buttons and the persona chooser. The cat drives itself with a deadline on the model's scheduler,
 * while the bubble and persona widgets are refreshed from outside when a field they show has
 * changed. Clicks go back to the model as a field write or a request for a new quote. The typing
 * effect is the model's quoteCount, the number of the quote's characters shown so far. The bubble
 * measures and draws through one wrapping routine, which keeps its height in step with its text.
 */
#include "tabs/cat/cat_panel_parts.h"

#include "core/gui/colors.h"
#include "core/gui/pixels.h"
#include "core/gui/sprites.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/sentence_banks.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "tabs/cat/cat_accessible.h"
#include "tabs/cat/cat_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nimbar {

namespace {

constexpr double kBubbleLeading = 12, kBubbleTrailing = 60, kBubbleTop = 9, kBubbleBottom = 8;
constexpr double kBubbleMinHeight = 69;
constexpr double kLineSpacing = 3;

QFont bubbleFont() { return nimbarFont(12.5); }

QColor orange() { return nimbarColors().orange; }

void fillRound(QPainter& p, const QRectF& r, double radius, const QColor& color) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, color);
}

// The text of a line, one character a code point.
QString firstCharacters(const QString& text, qint64 count) {
  // Counting code points keeps surrogate pairs whole. A letter, an emoji and a letter are 4
  // QString units but 3 points, so a count of 2 yields the letter and the complete emoji. The
  // clamp takes a negative count as none and a too large one as the whole text.
  const auto points = text.toUcs4();
  const qint64 n = std::clamp<qint64>(count, 0, points.size());
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

// Draws wrapped text with 3 points between lines; returns its height.
double drawWrapped(QPainter* p, const QString& text, const QFont& font, const QRectF& box) {
  QFontMetricsF m(font);
  double y = box.top();
  QString rest = text;
  bool first = true;
  // The first flag lets an empty text through once, so it still measures one line high.
  while (!rest.isEmpty() || first) {
    first = false;
    int take = rest.size();
    // Starts with all the remaining text and shortens it until it fits. If the piece before the
    // last space fits, the line breaks there; otherwise one character is dropped and the test
    // repeats. With room for 11 equal characters, "hello big world" breaks at index 9 into "hello
    // big" and "world". Text without spaces breaks wherever it fills the width. Stopping at 1
    // makes each pass consume something, so the outer loop ends even in a very narrow box.
    while (take > 1 && m.horizontalAdvance(rest.left(take)) > box.width()) {
      int space = rest.lastIndexOf(' ', take - 1);
      take = (space > 0 && rest.at(0) != ' ' && rest.left(space).trimmed().size() > 0 &&
              m.horizontalAdvance(rest.left(space)) <= box.width())
                 ? space
                 : take - 1;
    }
    // Without a painter the pass only measures. drawText takes the baseline, hence the ascent
    // added to the line's top.
    if (p) p->drawText(QPointF(box.left(), y + m.ascent()), rest.left(take));
    y += m.height() + kLineSpacing;
    rest = rest.mid(take);
    // The space at which the line broke must not indent the next one.
    if (rest.startsWith(' ')) rest = rest.mid(1);
  }
  return y - box.top() - kLineSpacing;
}

}  // namespace

// The keys are persona keys. Callers fall back to orange for a persona that isn't listed.
std::map<std::string, QColor> catPersonaColors() {
  const auto& c = nimbarColors();
  return {{"thalen", c.orange}, {"psych", c.cyan}, {"friend", c.green}};
}

// The frame follows from the clock alone, so no animation state is kept. Each flag is on for the
// end of its own period: at t = 8.3 the 4.2 s cycle stands at 4.1, past 4.0, so the first flag is
// set, while the 11 s and 6.4 s cycles stand at 8.3 and 1.9 and leave theirs off. The unequal
// periods keep the movements from running in step.
QStringList catPanelCatFrame(double t, bool animate, bool resting) {
  if (!animate) return blackCatFrame(resting, false, false);
  const bool ear = std::fmod(t, 6.4) > 6.05;
  if (resting) return blackCatFrame(true, false, ear);
  return blackCatFrame(std::fmod(t, 4.2) > 4.0, std::fmod(t, 11) > 10.6, ear);
}

// ---- the grey cat ----

CatPanelCat::CatPanelCat(NimbarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), next_(model.scheduler(), [this] { refresh(); }) {
  // The factory has to be in place before Qt first makes an accessible interface for this widget,
  // since Qt keeps the one it made.
  installCatPictureRole();
  setFixedSize(74, 70);
  setFocusPolicy(Qt::NoFocus);
  refresh();
}

void CatPanelCat::refresh() {
  // The resting frame covers both rest and breakEnd, but the accessible name speaks of a nap
  // during rest alone.
  const bool resting = *model_.phase == "rest" || *model_.phase == "breakEnd";
  const bool animate = model_.pref->pixelAnim && !model_.rm();
  const double t = model_.scheduler().nowMs() / 1000.0;
  const QString name = *model_.phase == "rest" ? LQ("小猫在打盹", "The cat is napping")
                                               : LQ("小猫在旁边陪你", "The cat is keeping you company");
  if (accessibleName() != name) setAccessibleName(name);
  QStringList rows = catPanelCatFrame(t, animate, resting);
  // Most timer turns can give the same rows again; comparing them first saves the repaint.
  if (rows != rows_) {
    rows_ = std::move(rows);
    update();
  }
  // The shortest movement in catPanelCatFrame lasts 0.2 s, so a step of 0.15 s lands in each of
  // them when the timer is on time. A longer step could skip one. A still cat needs no such rate,
  // and CatPanel refreshes it when the phase or pref changes.
  interval_ = animate ? 0.15 : 60;
  next_.after(interval_);
}

void CatPanelCat::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  static const QHash<QString, QColor> palette = {{"K", colorFromHex(0x252525)},
                                                 {"D", colorFromHex(0x7D7D80)},
                                                 {"G", colorFromHex(0xAEAEAF)},
                                                 {"W", colorFromHex(0xE5E6E7)}};
  drawPixels(p, rows_, palette, QPointF(16, 17), 1);
}

// ---- plain buttons ----

CatPlainButton::CatPlainButton(const QString& text, QFont font, QWidget* parent)
    : QAbstractButton(parent), font_(std::move(font)) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

void CatPlainButton::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize CatPlainButton::sizeHint() const {
  QFontMetricsF m(font_);
  // Rounding up and the 2 spare pixels keep the last glyph from being clipped: a text 41.3 wide
  // asks for 44. The 4 extra in height leave about 2 above and below the centred text.
  return {static_cast<int>(std::ceil(m.horizontalAdvance(text()))) + 2, static_cast<int>(std::ceil(m.height())) + 4};
}

void CatPlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  QColor c = color_;
  if (isDown()) c.setAlphaF(0.6);
  p.setPen(c);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- the bubble ----

CatBubble::CatBubble(NimbarModel& model, QWidget* parent)
    : QAbstractButton(parent),
      model_(model),
      another_(new CatPlainButton(LQ("再说一句", "Say another"), nimbarFont(10.5), this)) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  another_->setObjectName("nimbar-cat-say-another");
  connect(another_, &QAbstractButton::clicked, this, [this] { catNewQuote(model_); });
  // A click on the bubble finishes the typing at once by raising the count to the full length, in
  // code points as shown() counts them.
  connect(this, &QAbstractButton::clicked, this, [this] {
    model_.quoteCount = static_cast<std::int64_t>(QString::fromStdString(*model_.quote).toUcs4().size());
  });
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

// A cursor block follows the text while it is being typed and a small triangle once it is
// complete. For the quote "Hello" a count of 3 gives "Hel▍" and 5 gives "Hello▾".
QString CatBubble::shown() const {
  const QString line = QString::fromStdString(*model_.quote);
  const bool whole = *model_.quoteCount >= line.toUcs4().size();
  return firstCharacters(line, *model_.quoteCount) + (whole ? QStringLiteral("▾") : QStringLiteral("▍"));
}

void CatBubble::refresh() {
  const QString line = QString::fromStdString(*model_.quote);
  // The name is the full line, so it changes with the quote and not with each typed character. The
  // layout is asked to measure again just then, as the height depends on the full line too.
  if (accessibleName() != line) {
    setAccessibleName(line);
    updateGeometry();
  }
  setAccessibleDescription(shown());
  another_->setColor(QColor(142, 142, 147));
  update();
}

QRectF CatBubble::textRect(double width) const {
  return QRectF(kBubbleLeading, kBubbleTop, std::max(1.0, width - kBubbleLeading - kBubbleTrailing), 1e6);
}

// Measures the complete quote with its end mark, not the part typed so far, so the bubble doesn't
// grow while the line appears. Text 40 high gives 9 + 40 + 8 = 57 and is raised to the minimum of
// 69; text 80 high gives 97.
int CatBubble::heightForWidth(int width) const {
  const QString whole = QString::fromStdString(*model_.quote) + QStringLiteral("▾");
  const double text = drawWrapped(nullptr, whole, bubbleFont(), textRect(width));
  return static_cast<int>(std::ceil(std::max(kBubbleMinHeight, kBubbleTop + text + kBubbleBottom)));
}

QSize CatBubble::sizeHint() const { return {320, heightForWidth(320)}; }
QSize CatBubble::minimumSizeHint() const { return {120, static_cast<int>(kBubbleMinHeight)}; }

void CatBubble::resizeEvent(QResizeEvent*) {
  const QSize hint = another_->sizeHint();
  // The button's height hint has 2 spare pixels above its text, so placing it 2 higher puts that
  // text level with the bubble's first line at 9.
  another_->setGeometry(width() - 12 - hint.width(), 9 - 2, hint.width(), hint.height());
}

void CatBubble::paintEvent(QPaintEvent*) {
  ++paints_;
  const bool light = model_.pref->light;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  fillRound(p, box, 4, light ? colorFromHex(0xF4F4F6) : colorFromHex(0x141416));
  p.setPen(QPen(light ? colorFromHex(0xE6E6E9) : colorFromHex(0x232326), 2));
  p.drawRoundedRect(box, 4, 4);
  p.setPen(light ? colorFromHex(0x3A3A3C) : colorFromHex(0xC6C6C9));
  p.setFont(bubbleFont());
  drawWrapped(&p, shown(), bubbleFont(), textRect(width()));
}

// ---- the persona button ----

CatPersonaButton::CatPersonaButton(NimbarModel& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
  setObjectName("nimbar-cat-persona");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(20);
  // The click just flips the model's flag; CatPanel answers the change by showing or hiding the
  // picker.
  connect(this, &QAbstractButton::clicked, this,
          [this] { model_.catPersonaPickerOpen = !*model_.catPersonaPickerOpen; });
  refresh();
}

void CatPersonaButton::refresh() {
  const QString name = QString::fromStdString(personaName(model_.pref->persona));
  if (text() != name) {
    setText(name);
    updateGeometry();
  }
  update();
}

QSize CatPersonaButton::sizeHint() const {
  const double textWidth = QFontMetricsF(nimbarFont(10.5)).horizontalAdvance(text());
  // The sum is the row that paintEvent walks through: margin 8, square 5, gap 6, text, gap 6,
  // chevron 8, margin 8. A name 40.2 wide gives 81.2, rounded up to 82. Change the two together.
  return {static_cast<int>(std::ceil(8 + 5 + 6 + textWidth + 6 + 8 + 8)), 20};
}

void CatPersonaButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  fillRound(p, rect(), 6, model_.surface());
  const auto colors = catPersonaColors();
  const auto accent = colors.find(model_.pref->persona);
  double x = 8;
  p.fillRect(QRectF(x, 7.5, 5, 5), accent == colors.end() ? orange() : accent->second);
  x += 11;
  p.setFont(nimbarFont(10.5));
  p.setPen(model_.fg());
  const double w = QFontMetricsF(p.font()).horizontalAdvance(text());
  // The spare pixel in width guards the last glyph against rounding.
  p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  x += w + 6;
  nimbarPaintSymbol(p, "chevron.down", QRectF(x, 0, 8, height()), 8, QFont::DemiBold, model_.fg());
}

// ---- the persona picker ----

CatPersonaRow::CatPersonaRow(NimbarModel& model, std::string key, QWidget* parent)
    : QAbstractButton(parent), model_(model), key_(std::move(key)) {
  // A click on a checkable button flips its check by itself, so the mark is not proof of the
  // choice; the picker's refresh sets it again from the model.
  setCheckable(true);
  setAutoExclusive(false);
  setCursor(Qt::PointingHandCursor);
  setText(QString::fromStdString(personaName(key_)));
  setAccessibleDescription(QString::fromStdString(personaDescription(key_)));
  setMinimumHeight(38);
}

QSize CatPersonaRow::sizeHint() const { return {157, 38}; }

void CatPersonaRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isChecked()) {
    QColor ink = nimbarInk(model_.pref->light);
    ink.setAlphaF(0.1);
    fillRound(p, rect(), 6, ink);
  }
  const auto colors = catPersonaColors();
  const auto accent = colors.find(key_);
  p.fillRect(QRectF(8, height() / 2.0 - 2.5, 5, 5), accent == colors.end() ? orange() : accent->second);
  const QFont name = nimbarFont(11.5, QFont::DemiBold), note = nimbarFont(10);
  // A checked row gives up 18 more at the right, 12 for the mark and 6 for a gap. At a width of
  // 157 the text has 149 - 21 = 128, or 110 when checked.
  const double x = 21, right = width() - 8 - (isChecked() ? 18 : 0);
  const double nameH = QFontMetricsF(name).height(), noteH = QFontMetricsF(note).height();
  // Centres name and note as one block with 2 between them: in a row 38 high, lines of 15 and 13
  // start at (38 - 15 - 2 - 13) / 2 = 4.
  const double top = (height() - nameH - 2 - noteH) / 2;
  p.setFont(name);
  p.setPen(model_.fg());
  p.drawText(QRectF(x, top, right - x, nameH), Qt::AlignLeft | Qt::AlignVCenter, text());
  p.setFont(note);
  p.setPen(QColor(142, 142, 147));
  const QString elided = QFontMetricsF(note).elidedText(accessibleDescription(), Qt::ElideRight, right - x);
  p.drawText(QRectF(x, top + nameH + 2, right - x, noteH), Qt::AlignLeft | Qt::AlignVCenter, elided);
  if (isChecked())
    nimbarPaintSymbol(p, "checkmark", QRectF(width() - 8 - 12, 0, 12, height()), 10, QFont::DemiBold, model_.fg());
}

CatPersonaPicker::CatPersonaPicker(NimbarModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model) {
  setObjectName("nimbar-cat-persona-picker");
  setAccessibleName(LQ("选择性格", "Choose a persona"));
  setFixedWidth(165);
  int y = 4;
  for (const auto& key : personaKeys()) {
    auto* row = new CatPersonaRow(model_, key, this);
    row->setGeometry(4, y, 157, 38);
    // Rows are 38 high with 1 between them and 4 around them. The last gap is taken back when the
    // height is set: three rows end at y = 121 and give 121 - 1 + 4 = 124.
    y += 38 + 1;
    // The key is captured by value, because the loop's reference must not be relied on when the
    // click comes later.
    connect(row, &QAbstractButton::clicked, this, [this, key] { catPickPersona(model_, key); });
    rows_.push_back(row);
  }
  setFixedHeight(y - 1 + 4);
  refresh();
}

void CatPersonaPicker::refresh() {
  for (auto* row : rows_) {
    row->setChecked(row->key() == model_.pref->persona);
    row->update();
  }
}

// Returns null for a key without a row, so callers check before they set the focus.
CatPersonaRow* CatPersonaPicker::row(const std::string& key) const {
  for (auto* r : rows_)
    if (r->key() == key) return r;
  return nullptr;
}

void CatPersonaPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), model_.surface());
}

void CatPersonaPicker::hideEvent(QHideEvent*) {
  // A popup also closes by itself on a click outside it, and the model's flag must follow or the
  // next toggle would start from the wrong state. When the model began the close the flag is
  // already false and nothing is written.
  if (*model_.catPersonaPickerOpen) model_.catPersonaPickerOpen = false;
}

}  // namespace nimbar
