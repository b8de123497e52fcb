/*
 * Supplies controls and helpers shared by the settings pages: an icon button that paints its own
 * symbol, a multi-line text field that saves when it loses focus or is hidden, note labels, and
 * access to the agent hook status. The status readers turn missing or mistyped JSON into plain
 * defaults, so pages can ask for a key directly. Commands and hook changes go through the model's
 * preferences owner first and poke the settings watch after that, so a page rebuilt by the poke
 * reads the status as the call left it.
 */
#include "settings/settings_kit.h"

#include "core/preferences_entry.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "settings/settings_blocks.h"
#include "settings/settings_palette.h"
#include "settings/settings_watch.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// Our own drawings of the few symbols the settings buttons use, in a
// 22-point square.
void paintDrawnSymbol(QPainter& p, const std::string& symbol, const QColor& ink) {
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  if (symbol == "doc.on.doc") {
    p.drawRoundedRect(QRectF(8.5, 8, 7, 8.5), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(6.5, 13.5), QPointF(6, 13.5), QPointF(6, 5.5), QPointF(12.5, 5.5),
                              QPointF(12.5, 6)}));
  } else if (symbol == "arrow.uturn.backward") {
    QPainterPath path(QPointF(8, 9));
    path.lineTo(13, 9);
    path.cubicTo(17, 9, 17, 15.5, 13, 15.5);
    path.lineTo(10, 15.5);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(10.5, 6.5), QPointF(8, 9), QPointF(10.5, 11.5)}));
  } else if (symbol == "eyedropper") {
    p.drawLine(QPointF(6.5, 15.5), QPointF(13, 9));
    p.setBrush(ink);
    p.drawEllipse(QPointF(14.5, 7.5), 2, 2);
    p.drawLine(QPointF(11, 7.5), QPointF(14.5, 11));
  } else if (symbol == "chevron.up" || symbol == "chevron.down") {
    const QPointF c(11, 11);
    // Screen y grows downwards, so the sign flips the shape: down puts the ends at y 9 and the tip
    // at 13.5, up puts them at 13 and 8.5.
    const double d = symbol == "chevron.up" ? -1 : 1;
    p.drawPolyline(QPolygonF({c + QPointF(-4.5, -2 * d), c + QPointF(0, 2.5 * d), c + QPointF(4.5, -2 * d)}));
  } else if (symbol == "play.fill") {
    const QPointF c(11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({c + QPointF(-3.5, -5), c + QPointF(5, 0), c + QPointF(-3.5, 5)}));
  } else {
    nimbarPaintSymbol(p, symbol, QRectF(0, 0, 22, 22), 11, QFont::DemiBold, ink);
  }
}

}  // namespace

NimbarSettingsIconButton::NimbarSettingsIconButton(const std::string& symbol, const QString& hint, const QString& key,
                                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setFixedSize(sizeHint());
  setText(hint);
  setAccessibleName(hint);
  setToolTip(key.isEmpty() ? hint : hint + "  " + key);
  if (!key.isEmpty()) setAccessibleDescription(key);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    // Calling an empty std::function throws, so a button made without an action needs this test.
    if (action) action();
  });
}

void NimbarSettingsIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QColor disc = colors.primary;
  disc.setAlphaF(0.07);
  p.setPen(Qt::NoPen);
  p.setBrush(disc);
  p.drawEllipse(QRectF(rect()));
  QColor ink = colors.secondary;
  // Scales the ink's own alpha and doesn't replace it, so a colour at 0.5 drops to 0.2 when
  // disabled.
  if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.4);
  paintDrawnSymbol(p, symbol_, ink);
}

QAbstractButton* nimbarSettingsRowAction(const QString& title, bool destructive, std::function<void()> action) {
  auto* button = nimbarSettingsAction(title, std::move(action));
  if (destructive) {
    button->setStyleSheet("color: #FF3B30;");
    button->setProperty("nimbarRole", "destructive");
  }
  return button;
}

QString nimbarSettingsMultiLineValue(const QString& draft) {
  QStringList kept;
  for (const QString& line : draft.split('\n', Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    // SkipEmptyParts drops only lines with no characters at all; lines of spaces become empty by
    // trimming and are dropped here. The three lines " a ", "   " and "b" are saved as "a" and
    // "b".
    if (!trimmed.isEmpty()) kept << trimmed;
  }
  return kept.join('\n');
}

NimbarSettingsMultiText::NimbarSettingsMultiText(const QString& label, const QString& note, const std::string& key,
                                                 const QString& value, const QString& placeholder, QWidget* parent)
    : QWidget(parent), key_(key), value_(value) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);
  auto* title = nimbarSettingsNoteLabel(label, 13, this);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().primary);
  title->setPalette(pal);
  column->addWidget(title);
  if (!note.isEmpty()) column->addWidget(nimbarSettingsNoteLabel(note, 11, this));
  editor_ = new QPlainTextEdit(value, this);
  editor_->setObjectName(QString::fromStdString("nimbar-setting-" + key));
  editor_->setAccessibleName(label);
  editor_->setPlaceholderText(placeholder);
  editor_->setFont(nimbarFont(12));
  editor_->setFixedHeight(64);
  // Focus events go to the inner editor and not to this widget, so a filter is needed to notice
  // that the editor loses focus.
  editor_->installEventFilter(this);
  column->addWidget(editor_);
}

bool NimbarSettingsMultiText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::FocusOut) commit();
  return QWidget::eventFilter(watched, event);
}

void NimbarSettingsMultiText::commit() {
  const QString result = nimbarSettingsMultiLineValue(editor_->toPlainText());
  if (result == value_) return;
  // Updated before the write, so a commit set off by the write itself, for example by hiding the
  // field, finds nothing new and doesn't write twice. The editor keeps the text as typed; only the
  // saved value is trimmed.
  value_ = result;
  nimbarSettingsApply(this, {{key_, result.toStdString()}});
}

void NimbarSettingsMultiText::hideEvent(QHideEvent* event) {
  // Catches an edit still open when the field disappears; if losing focus has already saved the
  // same text, this does nothing.
  commit();
  QWidget::hideEvent(event);
}

QLabel* nimbarSettingsNoteLabel(const QString& text, double pt, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(nimbarFont(pt));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().secondary);
  label->setPalette(pal);
  return label;
}

// Gives an object in every case, an empty one for a null model or a status of another type, so the
// readers below can look up keys at once.
nlohmann::json nimbarHookStatus(NimbarModel* model) {
  if (!model) return nlohmann::json::object();
  nlohmann::json status = model->preferencesOwner().agentHookStatus();
  return status.is_object() ? status : nlohmann::json::object();
}

// Only a JSON true counts: a missing key, the string "true" or the number 1 gives false.
bool nimbarHookBool(const nlohmann::json& status, const char* key) {
  const auto it = status.find(key);
  return it != status.end() && it->is_boolean() && it->get<bool>();
}

// An empty string comes back as a value and not as nullopt, so a caller for whom empty means
// nothing has to test for it, as the error row does.
std::optional<std::string> nimbarHookText(const nlohmann::json& status, const char* key) {
  const auto it = status.find(key);
  if (it == status.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void nimbarSettingsRunCommand(NimbarModel* model, const std::string& command) {
  if (!model) return;
  model->preferencesOwner().runSettingsCommand(command);
  NimbarSettingsWatch::shared().poke();
}

void nimbarSettingsSetAgentHooks(NimbarModel* model, bool on) {
  if (!model) return;
  model->preferencesOwner().setAgentHooks(on);
  NimbarSettingsWatch::shared().poke();
}

}  // namespace nimbar
