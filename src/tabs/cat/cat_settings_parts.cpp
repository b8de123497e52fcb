/*
 * Provides the building blocks of the cat settings: titled groups, labelled rows, option menus and
 * hand-painted tiles and buttons. None of them changes a setting itself; a pick goes out through a
 * callback, a click or a signal, and the owner acts on it. Tiles start with a placeholder, either
 * a pixel cat as a child widget or a photo symbol, and setPicture replaces it when a thumbnail
 * arrives. Fixed sizes are set in the constructors before children are placed, because the
 * positions are worked out from the width.
 */
#include "tabs/cat/cat_settings_parts.h"

#include "cat/cat_paint.h"
#include "core/language.h"
#include "panel/glyphs/symbols.h"
#include "tabs/cat/cat_skin_view.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QActionGroup>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

// Names no family, so the text keeps the application's default one.
QFont catSettingsFont(double pt, QFont::Weight weight) {
  QFont f;
  f.setPointSizeF(pt);
  f.setWeight(weight);
  return f;
}

namespace {

QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(alpha);
  return c;
}

// The caption under a tile, centred and elided to `width`.
void paintCaption(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
  p.setFont(font);
  p.setPen(color);
  // Measured with the font that paints it, so a long caption ends in an ellipsis instead of
  // running past the box.
  p.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
             QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}

}  // namespace

// Looked up at each call, so paint events follow a change of the palette.
QColor catSecondaryColor(const QWidget* widget) {
  return widget->palette().color(QPalette::PlaceholderText);
}

// ---- group and row ----

CatSettingsGroup::CatSettingsGroup(const QString& title, const QString& footer, QWidget* parent)
    : QWidget(parent), block_(new QFrame(this)), rows_(new QVBoxLayout(block_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(7);
  auto* heading = new QLabel(title, this);
  heading->setFont(catSettingsFont(13, QFont::DemiBold));
  column->addWidget(heading);
  block_->setObjectName("cat-settings-block");
  // The rule is tied to the object name, because a bare one would cascade to the children and give
  // the labels inside the same border and background.
  block_->setStyleSheet(
      "#cat-settings-block { border-radius: 10px; background: rgba(128,128,128,0.07);"
      " border: 1px solid rgba(128,128,128,0.18); }");
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  column->addWidget(block_);
  if (!footer.isEmpty()) {
    auto* note = new QLabel(footer, this);
    note->setWordWrap(true);
    note->setFont(catSettingsFont(11));
    note->setStyleSheet("color: " + catSecondaryColor(this).name());
    column->addWidget(note);
  }
  setAccessibleName(title);
}

void CatSettingsGroup::add(QWidget* row, bool divider) {
  // The line goes above the row, so callers leave it out for the first one. Its left margin of 12
  // lines it up with the text of catSettingsRow.
  if (divider) {
    auto* line = new QFrame(block_);
    line->setFixedHeight(1);
    line->setStyleSheet("background: rgba(128,128,128,0.18); margin-left: 12px;");
    rows_->addWidget(line);
  }
  rows_->addWidget(row);
}

QWidget* catSettingsRow(const QString& label, QWidget* control) {
  auto* row = new QWidget;
  row->setMinimumHeight(40);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 9, 12, 9);
  layout->setSpacing(12);
  auto* text = new QLabel(label, row);
  text->setFont(catSettingsFont(13));
  layout->addWidget(text);
  layout->addStretch(1);
  // Controls may arrive without a parent; from here the row owns them and takes them along when it
  // is deleted.
  control->setParent(row);
  layout->addWidget(control);
  return row;
}

// An empty string and nullopt mean the same here, in both directions: no selection marks the
// option whose value is "", and picking that option calls `set` with nullopt. The caption is fixed
// when the button is built, so a new choice shows once the caller builds the menu again.
QPushButton* catSettingsMenu(const QString& label, const std::optional<std::string>& selected,
                             const std::vector<std::pair<std::string, QString>>& options,
                             std::function<void(std::optional<std::string>)> set, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setAccessibleName(label);
  auto* menu = new QMenu(button);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const std::string shown = selected.value_or("");
  QString caption;
  for (const auto& [value, text] : options) {
    auto* action = menu->addAction(text);
    action->setCheckable(true);
    group->addAction(action);
    if (value == shown) {
      action->setChecked(true);
      caption = text;
    }
    // The action may fire long after `options` is gone, so the handler holds copies of both the
    // value and `set`.
    const std::string picked = value;
    QObject::connect(action, &QAction::triggered, button,
                     [set, picked] { set(picked.empty() ? std::nullopt : std::optional<std::string>(picked)); });
  }
  // A value the menu lacks shows no option.
  button->setText(caption);
  button->setAccessibleDescription(caption);
  // Opened from the button's own click, so a screen reader presses it.
  QObject::connect(button, &QPushButton::clicked, menu,
                   [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
  button->setMinimumWidth(120);
  return button;
}

// ---- look tiles ----

CatLookTile::CatLookTile(const QString& caption, CatWardrobe* pixels, std::optional<QImage> picture,
                         std::optional<QRectF> crop, bool worn, QWidget* parent)
    : QAbstractButton(parent), picture_(std::move(picture)), crop_(crop), pixelCat_(pixels != nullptr) {
  setText(caption);
  setCheckable(true);
  setChecked(worn);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  // A wardrobe means this is the pixel cat's tile: a child widget draws the cat, and paintEvent
  // then paints neither picture nor symbol. The child is centred over the black square, so the
  // tile must already have its final width.
  if (pixels) {
    auto* cat = new CatPixelPreview(*pixels, AgentCatMood::calm, 5, this);
    cat->setGeometry((width() - 84) / 2, 0, 84, 84);
  }
}

// The crop given to the constructor stays in force for the new picture.
void CatLookTile::setPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void CatLookTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF square((width() - 84) / 2.0, 0, 84, 84);
  p.fillPath(rounded(square, 12), withAlpha(Qt::black, 0.88));
  if (!pixelCat_) {
    if (picture_)
      paintCatSkinImage(p, square.adjusted(6, 6, -6, -6), *picture_, crop_);
    else
      paintCatPhotoSymbol(p, square, catSecondaryColor(this));
  }
  if (isChecked()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 2.5));
    // Moved in by half the pen's width of 2.5, so the ring's outer edge meets the edge of the
    // square instead of spilling over it.
    p.drawPath(rounded(square.adjusted(1.25, 1.25, -1.25, -1.25), 12));
  }
  paintCaption(p, QRectF(2, 90, width() - 4, 18), text(), catSettingsFont(11.5), palette().color(QPalette::WindowText));
}

CatImportTile::CatImportTile(QWidget* parent) : QAbstractButton(parent) {
  setText(LQ("导入形象…", "Import…"));
  // Swaps the Mac key sign for the shortcut the settings page really registers.
  setToolTip(LQ("导入图片、GIF、透明视频或整个文件夹（⌘O）", "Import pictures, GIFs, transparent videos or a folder (⌘O)")
                 .replace(QStringLiteral("⌘O"), QStringLiteral("Ctrl+O")));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void CatImportTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-point offset centres the 1-point outline on whole pixels, and with a side of 83 its
  // outer edge still measures 84, like the look tiles' squares.
  const QRectF square((width() - 84) / 2.0 + 0.5, 0.5, 83, 83);
  const QColor secondary = catSecondaryColor(this);
  QPen dashed(withAlpha(secondary, 0.5), 1);
  dashed.setDashPattern({4, 4});
  p.setPen(dashed);
  p.drawPath(rounded(square, 12));
  nimbarPaintSymbol(p, "plus", square, 22, QFont::Light, secondary);
  paintCaption(p, QRectF(2, 90, width() - 4, 18), text(), catSettingsFont(11.5), secondary);
}

// ---- mood tiles ----

CatMoodTile::CatMoodTile(Look look, CatWardrobe& wardrobe, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  setText(look_.caption);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  // Without a picture the pixel cat stands in. It is a separate widget with its own painting, so
  // the painter's opacity in paintEvent can't reach it; the effect dims it to the same 0.35 as a
  // borrowed picture.
  if (!look_.picture) {
    pixels_ = new CatPixelPreview(wardrobe, look_.pixelMood, 3, this);
    pixels_->setGeometry(4, 0, 64, 64);
    auto* dim = new QGraphicsOpacityEffect(pixels_);
    dim->setOpacity(0.35);
    pixels_->setGraphicsEffect(dim);
  }
}

void CatMoodTile::setPicture(const QImage& picture) {
  look_.picture = picture;
  // As a child the pixel cat lies on top of what this tile paints and would cover the picture.
  if (pixels_) pixels_->hide();
  update();
}

QMenu* CatMoodTile::menu() {
  // Built on first use and then kept. look_.own doesn't change during the tile's life, so the
  // state of "Clear" stays right.
  if (!menu_) {
    menu_ = new QMenu(this);
    auto* replace = menu_->addAction(LQ("换这一组…", "Replace…"));
    auto* clear = menu_->addAction(LQ("清掉这一组", "Clear"));
    clear->setEnabled(look_.own);
    connect(replace, &QAction::triggered, this, &CatMoodTile::replaceAsked);
    connect(clear, &QAction::triggered, this, &CatMoodTile::clearAsked);
  }
  return menu_;
}

void CatMoodTile::contextMenuEvent(QContextMenuEvent* event) { menu()->popup(event->globalPos()); }

void CatMoodTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF square(4, 0, 64, 64);
  p.fillPath(rounded(square, 8), withAlpha(Qt::black, 0.85));
  if (look_.picture) {
    p.setOpacity(look_.own ? 1 : 0.35);
    paintCatSkinImage(p, square.adjusted(4, 4, -4, -4), *look_.picture, look_.crop);
    // Back to full strength, or the count and captions would be dimmed as well.
    p.setOpacity(1);
  }
  // A single frame gets no badge, and borrowed frames don't count.
  if (look_.count >= 2) {
    const QFont badge = catSettingsFont(9, QFont::DemiBold);
    const QString n = QString::number(look_.count);
    // 4 points of room on either side of the digits. The capsule sits 4 points inside the square's
    // lower right corner, at x = 64 and y = 60: a width of 14 puts its left edge at 50. A radius
    // of half the height makes the ends round.
    const double w = QFontMetricsF(badge).horizontalAdvance(n) + 8, h = QFontMetricsF(badge).height();
    const QRectF capsule(square.right() - 4 - w, square.bottom() - 4 - h, w, h);
    p.fillPath(rounded(capsule, h / 2), withAlpha(Qt::white, 0.2));
    p.setFont(badge);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, n);
  }
  const QColor secondary = catSecondaryColor(this);
  paintCaption(p, QRectF(0, 68, width(), 16), look_.caption, catSettingsFont(11),
               look_.own ? palette().color(QPalette::WindowText) : secondary);
  paintCaption(p, QRectF(0, 88, width(), 14), look_.hint, catSettingsFont(10), secondary);
}

// ---- trash ----

CatTrashButton::CatTrashButton(QWidget* parent) : QAbstractButton(parent) {
  const QString tip = LQ("从形象库删掉", "Delete from the library");
  // The text is not painted; it gives the icon-only button its name for screen readers.
  setText(tip);
  setToolTip(tip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void CatTrashButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintCatTrashSymbol(p, QRectF(rect()), isDown() ? catSecondaryColor(this) : palette().color(QPalette::WindowText));
}

void paintCatPhotoSymbol(QPainter& p, const QRectF& frame, const QColor& color) {
  // 26 x 20 around the centre whatever the frame's size, so the frame only sets the position. For
  // a centre of (48, 42) it spans (35, 32) to (61, 52).
  const QRectF r(frame.center() - QPointF(13, 10), QSizeF(26, 20));
  p.save();
  p.setPen(QPen(color, 1.6));
  // The line of hills is an open path, which a brush left on the painter would fill.
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, 3, 3);
  p.drawEllipse(QPointF(r.left() + 7, r.top() + 6.5), 2.4, 2.4);
  QPainterPath hills;
  hills.moveTo(r.left() + 2, r.bottom() - 2);
  hills.lineTo(r.left() + 10, r.top() + 10);
  hills.lineTo(r.left() + 15, r.top() + 14);
  hills.lineTo(r.left() + 19, r.top() + 9);
  hills.lineTo(r.right() - 2, r.bottom() - 2);
  p.drawPath(hills);
  p.restore();
}

// Drawn at a fixed size around the frame's centre, about 12 points each way. Pen and brush are
// saved and restored, so the caller's painter comes back unchanged.
void paintCatTrashSymbol(QPainter& p, const QRectF& frame, const QColor& color) {
  const QPointF c = frame.center();
  p.save();
  p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(c.x() - 6, c.y() - 4), QPointF(c.x() + 6, c.y() - 4));
  p.drawLine(QPointF(c.x() - 2, c.y() - 6), QPointF(c.x() + 2, c.y() - 6));
  // The can is left open at the top, where the lid line at the same height closes it.
  QPainterPath can;
  can.moveTo(c.x() - 4.5, c.y() - 4);
  can.lineTo(c.x() - 3.5, c.y() + 6.5);
  can.lineTo(c.x() + 3.5, c.y() + 6.5);
  can.lineTo(c.x() + 4.5, c.y() - 4);
  p.drawPath(can);
  p.drawLine(QPointF(c.x() - 1.3, c.y() - 1.5), QPointF(c.x() - 1.1, c.y() + 4.5));
  p.drawLine(QPointF(c.x() + 1.3, c.y() - 1.5), QPointF(c.x() + 1.1, c.y() + 4.5));
  p.restore();
}

}  // namespace nimbar
