/*
 * Shows the settings sidebar: a search field above grouped section rows, with outline rows under
 * the selected section. Rows store no selection; they ask NimbarSettingsState::shared() each time
 * they paint or are queried. A change of query, section or language ends in rebuild(), which
 * throws the rows away and makes new ones, so no row pointer may be kept across it. On a section
 * change followSection() first records which outline opens and which closes, then rebuilds; after
 * that the animation only resizes those two folds through moveFolds().
 */
#include "settings/settings_sidebar.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/views/shell_animator.h"
#include "settings/settings_metrics.h"
#include "settings/settings_palette.h"
#include "settings/settings_state.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {
namespace M = NimbarSettingsMetrics;

namespace {

constexpr double kOutlineTitlePt = 12;
constexpr int kOutlineTextEnd = 6;  // room right of an outline title

bool windowActive(const QWidget* w) { return w->window() && w->window()->isActiveWindow(); }

// False without a model and for sections that belong to no plugin, so those rows never carry the
// "Off" label.
bool pluginOff(const NimbarModel* model, NimbarSettingsSection section) {
  if (!model) return false;
  for (const auto& plugin : nimbarSettingsPlugins())
    if (plugin.section == section) return !nimbarPluginShown(*model->pref, plugin.key);
  return false;
}

// The small clear button of the search field.
class ClearButton : public QAbstractButton {
 public:
  explicit ClearButton(QWidget* parent) : QAbstractButton(parent) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = nimbarSettingsColors();
    p.setBrush(colors.secondary);
    p.setPen(Qt::NoPen);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawEllipse(r);
    p.setPen(QPen(colors.window, 1.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    p.drawLine(c + QPointF(3, -3), c + QPointF(-3, 3));
  }
};

// A section or outline row as a screen reader sees it: a button that can be
// pressed, selected (and checked) while it is the shown one.
template <class Row>
class SelectableRowAccessible : public QAccessibleWidget {
 public:
  explicit SelectableRowAccessible(Row* row) : QAccessibleWidget(row, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.checkable = true;
    // Read from the row on every query, since the button itself is not checkable and holds no such
    // state.
    s.selected = s.checked = row()->selected();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // click() emits the same signal as a mouse press, so both routes run the same handler. A
    // disabled row ignores the action.
    if (name == pressAction() && row()->isEnabled()) row()->click();
  }

 private:
  Row* row() const { return static_cast<Row*>(widget()); }
};

template <class Row>
QAccessibleInterface* selectableRowAccessible(const QString& key, QObject* object) {
  // Qt offers every factory the class names of many objects; null lets the next factory try. A
  // matching name is also what makes the cast below valid.
  if (key != QLatin1String(Row::staticMetaObject.className())) return nullptr;
  return new SelectableRowAccessible<Row>(static_cast<Row*>(object));
}

void installRowAccessibles() {
  // The static initializer runs once, however many rows call this from their constructors.
  static const bool installed = [] {
    QAccessible::installFactory(selectableRowAccessible<NimbarSettingsNavRow>);
    QAccessible::installFactory(selectableRowAccessible<NimbarSettingsOutlineRow>);
    return true;
  }();
  (void)installed;
}

// The outline rows of a section, shown down to a fraction of their height
// (the rest is cut off below), so that the sidebar can unfold and fold them.
class OutlineFold : public QWidget {
 public:
  explicit OutlineFold(QWidget* parent) : QWidget(parent), rows_(new QWidget(this)), column_(new QVBoxLayout(rows_)) {
    column_->setContentsMargins(0, 2, 0, 4);
    column_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  void addRow(QWidget* row) { column_->addWidget(row); }
  // updateGeometry() makes the list's layout read sizeHint() again; with the fixed vertical policy
  // that hint is the fold's height. An unchanged fraction skips the layout pass.
  void setShown(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    updateGeometry();
  }
  // The full height times the fraction, rounded: 90 px of rows at 0.25 take 23 px.
  QSize sizeHint() const override {
    const QSize full = rows_->sizeHint();
    return {full.width(), int(std::lround(full.height() * fraction_))};
  }
  // The zero width keeps a fold from forcing the list wider than its viewport.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  // The inner widget keeps its full height however small the fold is, so rows are clipped at the
  // bottom instead of squeezed together.
  void resizeEvent(QResizeEvent*) override { rows_->setGeometry(0, 0, width(), rows_->sizeHint().height()); }

 private:

  // Must stay declared before the layout below, whose initializer uses it.
  QWidget* rows_;
  QVBoxLayout* column_;
  double fraction_ = 1;
};

// Tells assistive technology that a row's selection may have changed.
void announceSelection(QAbstractButton* row) {
  // These bits name the states that may have changed, not their new values; a reader gets those
  // from state().
  QAccessible::State changed;
  changed.selected = changed.checked = true;
  QAccessibleStateChangeEvent event(row, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

NimbarSettingsNavRow::NimbarSettingsNavRow(NimbarSettingsSection section, bool off, QWidget* parent)
    : QAbstractButton(parent), section_(section), off_(off) {
  installRowAccessibles();
  setText(nimbarSettingsSectionTitle(section));
  setAccessibleName(text());
  setObjectName("nimbar-settings-nav-" + nimbarSettingsSectionId(section));
  setCheckable(false);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(M::navRow);
}

bool NimbarSettingsNavRow::selected() const { return NimbarSettingsState::shared().section() == section_; }

QSize NimbarSettingsNavRow::sizeHint() const { return {M::sidebarWidth - 20, M::navRow}; }

void NimbarSettingsNavRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  const bool active = windowActive(this);
  const bool sel = selected();
  if (sel) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    p.fillPath(path, active ? colors.accent : colors.selected);
  }
  // White text is only for the accent fill. In an inactive window the selected row has the paler
  // fill and keeps the normal inks.
  const bool white = sel && active;
  const QRectF icon(6, (height() - M::navIcon) / 2.0, M::navIcon, M::navIcon);
  nimbarPaintSettingsIcon(p, icon, section_);
  // The right end of the free space. The "Off" label is drawn first and takes its share: in a 200
  // px row with an 18 px label it moves from 194 to 169, and the title is elided there.
  double right = width() - 6;
  if (off_) {
    const QString offText = LQ("已停用", "Off");
    p.setFont(nimbarFont(11));
    QColor c = white ? QColor(255, 255, 255, 204) : colors.secondary;
    p.setPen(c);
    const double w = p.fontMetrics().horizontalAdvance(offText);
    p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, offText);
    right -= w + 7;
  }
  // Set before the title is measured, because p.fontMetrics() follows the painter's current font.
  p.setFont(nimbarFont(13));
  p.setPen(white ? QColor(Qt::white) : colors.primary);
  const double left = icon.right() + 7;
  const QRectF textRect(left, 0, right - left, height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

NimbarSettingsOutlineRow::NimbarSettingsOutlineRow(NimbarSettingsSection section, const QString& title, int index,
                                                   QWidget* parent)
    : QAbstractButton(parent), section_(section) {
  installRowAccessibles();
  setText(title);
  setAccessibleName(title);
  setObjectName(QString("nimbar-settings-outline-%1-%2").arg(nimbarSettingsSectionId(section)).arg(index));
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(M::outlineRow);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Without this flag the layout would not ask heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

bool NimbarSettingsOutlineRow::selected() const {
  const auto& state = NimbarSettingsState::shared();
  // Matched by title, so titles within one section must differ for a single row to be marked.
  return state.section() == section_ && state.current() == text();
}

// A title wider than the row wraps onto more lines and the row grows to
// hold them; every title keeps the size of its neighbours.
int NimbarSettingsOutlineRow::heightForWidth(int width) const {
  // Measured in the selected weight, the wider one: selecting a row does
  // not move the lines.
  const QFontMetricsF metrics(nimbarFont(kOutlineTitlePt, QFont::Medium));
  // The huge height leaves the wrapped text unbounded below, and the width stays at least 1 in a
  // very narrow row.
  const QRectF box(0, 0, std::max(1, width - M::outlineText - kOutlineTextEnd), 1e6);
  const double lines = metrics.boundingRect(box, Qt::TextWordWrap, text()).height();
  return std::max(M::outlineRow, static_cast<int>(std::ceil(lines)) + M::outlineRow - qRound(metrics.height()));
}

QSize NimbarSettingsOutlineRow::sizeHint() const {
  // The sidebar less the list's 10 px margins on both sides, which is the width the rows really
  // get, so the hinted height fits the wrapped title.
  const int width = M::sidebarWidth - 20;
  return {width, heightForWidth(width)};
}

void NimbarSettingsOutlineRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QColor rail = colors.primary;
  rail.setAlphaF(0.13);
  // Runs the full height, so the rails of stacked rows join into one line. The 2 px marker below
  // has the same centre, x = 19.
  p.fillRect(QRectF(18.5, 0, 1, height()), rail);
  const bool sel = selected();
  if (sel) {
    QPainterPath marker;
    marker.addRoundedRect(QRectF(18, 5, 2, height() - 10), 1, 1);
    p.fillPath(marker, colors.accent);
  }
  p.setPen(sel ? colors.primary : colors.secondary);
  p.setFont(titleFont());
  p.drawText(titleRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

// Its width must equal the box measured in heightForWidth(), or the title would wrap at other
// points than the height allows for.
QRectF NimbarSettingsOutlineRow::titleRect() const {
  return QRectF(M::outlineText, 0, width() - M::outlineText - kOutlineTextEnd, height());
}

QFont NimbarSettingsOutlineRow::titleFont() const {
  return nimbarFont(kOutlineTitlePt, selected() ? QFont::Medium : QFont::Normal);
}

NimbarSettingsSidebar::NimbarSettingsSidebar(NimbarModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      outlineFor_(NimbarSettingsState::shared().section()),
      unfold_(new QVariantAnimation(this)) {
  setFixedWidth(M::sidebarWidth);
  unfold_->setObjectName("nimbar-settings-outline-motion");
  // The values only make the animation tick; moveFolds() ignores them and works out the progress
  // from the elapsed time.
  unfold_->setStartValue(0.0);
  unfold_->setEndValue(1.0);
  connect(unfold_, &QVariantAnimation::valueChanged, this, &NimbarSettingsSidebar::moveFolds);
  connect(unfold_, &QVariantAnimation::finished, this, [this] {
    // Cleared first, because moveFolds() hides the closing rows only when this is empty.
    foldingFor_.reset();
    moveFolds();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, M::searchTop, 0, 0);
  column->setSpacing(0);

  auto* searchBox = new QWidget(this);
  searchBox->setObjectName("nimbar-settings-search-box");
  searchBox->setFixedHeight(M::search);
  auto* searchRow = new QHBoxLayout(searchBox);
  // The left margin leaves room for the magnifying glass that the sidebar's paintEvent() draws,
  // which ends near x = 26.
  searchRow->setContentsMargins(32, 0, 19, 0);
  searchRow->setSpacing(6);
  search_ = new QLineEdit(searchBox);
  search_->setObjectName("nimbar-settings-search");
  search_->setFrame(false);
  search_->setFocusPolicy(Qt::ClickFocus);  // opening the window leaves no control focused
  search_->setFont(nimbarFont(13));
  search_->setAttribute(Qt::WA_MacShowFocusRect, false);
  search_->setStyleSheet("QLineEdit { background: transparent; }");
  clear_ = new ClearButton(searchBox);
  clear_->setObjectName("nimbar-settings-search-clear");
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(clear_);
  column->addWidget(searchBox);
  // The list's top inset lies outside the scroll view: scrolled rows are cut
  // off where the list begins, a gap below the field, not at its edge.
  column->addSpacing(M::listTop - M::searchTop - M::search);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // Lets the rounded card painted by the sidebar show through.
  scroll->viewport()->setAutoFillBackground(false);
  list_ = new QWidget;
  list_->setAutoFillBackground(false);
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(10, 0, 10, 12);
  rows_->setSpacing(0);
  scroll->setWidget(list_);
  list_->setAutoFillBackground(false);  // setWidget turns it on
  column->addWidget(scroll, 1);

  connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
  auto& state = NimbarSettingsState::shared();
  connect(&state, &NimbarSettingsState::sectionChanged, this, &NimbarSettingsSidebar::followSection);
  // A new outline entry needs only a repaint, not a rebuild. The signal does not say which rows
  // changed, so all of them are announced.
  connect(&state.outline(), &NimbarSettingsOutlineFocus::currentChanged, list_, [this] {
    list_->update();
    for (auto* row : list_->findChildren<NimbarSettingsOutlineRow*>()) announceSelection(row);
  });
  // Comes last: it fills the list for the first time and needs the field, the clear button and the
  // row layout in place.
  retranslate();
}

QString NimbarSettingsSidebar::query() const { return search_->text(); }

// The field's textChanged signal does the rebuild, so setting the same text again does nothing.
void NimbarSettingsSidebar::setQuery(const QString& query) { search_->setText(query); }

void NimbarSettingsSidebar::retranslate() {
  search_->setPlaceholderText(LQ("搜索", "Search"));
  search_->setAccessibleName(LQ("搜索", "Search"));
  clear_->setText(LQ("清除搜索", "Clear search"));
  clear_->setAccessibleName(clear_->text());
  clear_->setToolTip(clear_->text());
  rebuild();
}

void NimbarSettingsSidebar::followSection() {
  const auto section = NimbarSettingsState::shared().section();
  if (section != outlineFor_) {
    // A switch during a running fold starts over. Going from A to B and quickly on to C folds B
    // from its full height, while A's rows vanish at once.
    unfold_->stop();
    const bool still = model_ && model_->rm();
    // With `still` set nothing is left folding and no animation starts: the old outline is gone
    // and the new one stands open at once.
    foldingFor_ = still ? std::nullopt : std::optional(outlineFor_);
    outlineFor_ = section;
    if (!still) {
      unfold_->setDuration(nimbarSettingsSectionOutline(section).isEmpty() ? 340 : 360);
      unfold_->start();
    }
  }
  // Comes after the fields are set, because it reads both to decide which outlines to build.
  rebuild();
}

double NimbarSettingsSidebar::unfolded() const {
  // At rest the outline is fully open, which is also why the first one appears without motion.
  if (unfold_->state() == QAbstractAnimation::Stopped) return 1;
  // The curve counts in seconds, the animation in milliseconds: 180 ms into a 360 ms run asks for
  // the progress at 0.18.
  const auto curve = NimbarAnimation::curve(unfold_->duration() / 1000.0, 0, {0, 0}, {0.2, 1});
  return nimbarAnimationProgress(curve, unfold_->currentTime() / 1000.0);
}

void NimbarSettingsSidebar::moveFolds() {
  // The two folds mirror each other: at 0.25 the opening outline shows a quarter of its height and
  // the closing one three quarters. Either may be null, when its section has no outline or a
  // search is on.
  const double p = unfolded();
  if (auto* fold = static_cast<OutlineFold*>(unfolding_)) fold->setShown(p);
  if (auto* fold = static_cast<OutlineFold*>(folding_)) {
    fold->setShown(1 - p);
    // Folded away, its rows leave the screen and the accessibility bus.
    if (!foldingFor_) fold->hide();
  }
}

QWidget* NimbarSettingsSidebar::addOutline(NimbarSettingsSection s) {
  // Passing the section as its own current one leaves only the outline and search tests, so the
  // section being left still gets rows to fold away.
  if (!nimbarSettingsOutlineShown(s, s, search_->text())) return nullptr;
  auto* fold = new OutlineFold(list_);
  const auto outline = nimbarSettingsSectionOutline(s);
  for (int i = 0; i < outline.size(); ++i) {
    auto* entry = new NimbarSettingsOutlineRow(s, outline[i], i, fold);
    // Section and title are captured by value, so the handler does not depend on the row's text.
    connect(entry, &QAbstractButton::clicked, this, [s, title = outline[i]] { NimbarSettingsState::shared().open(s, title); });
    fold->addRow(entry);
  }
  rows_->addWidget(fold);
  return fold;
}

void NimbarSettingsSidebar::rebuild() {
  // Uses the raw text: a query of spaces filters nothing but can still be cleared.
  clear_->setVisible(!search_->text().isEmpty());
  // The old rows go once the event that asked for the rebuild is over (the
  // pressed row may be the sender); hidden now, they are off the screen and
  // the accessibility bus at once.
  while (auto* item = rows_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands over the layout item, which must be deleted here; that does not delete its
    // widget.
    delete item;
  }
  // Both point at widgets now waiting for deletion, and moveFolds() must not reach them.
  unfolding_ = folding_ = nullptr;
  const QString q = search_->text();
  bool first = true;
  for (const auto& group : nimbarSettingsGroups()) {
    std::vector<NimbarSettingsSection> kept;
    for (auto s : group)
      if (nimbarSettingsSectionMatches(s, q)) kept.push_back(s);
    // A group without a match adds neither rows nor a gap. Gaps go before every kept group but the
    // first.
    if (kept.empty()) continue;
    if (!first) rows_->addSpacing(M::navGroupGap);
    first = false;
    for (auto s : kept) {
      auto* row = new NimbarSettingsNavRow(s, pluginOff(model_, s), list_);
      connect(row, &QAbstractButton::clicked, this, [s] {
        auto& st = NimbarSettingsState::shared();
        // A click on the section already shown goes back to the top of its page.
        if (st.section() == s) st.open(s, nimbarSettingsTopAnchor);
        else st.go(s);
      });
      rows_->addWidget(row);
      // Added right after its row, so the outline sits directly beneath it.
      if (s == outlineFor_) unfolding_ = addOutline(s);
      else if (foldingFor_ && s == *foldingFor_) folding_ = addOutline(s);
    }
  }
  // Still true only if no group kept a section.
  if (first) {
    auto* none = new QLabel(LQ("没有找到相关设置", "No matching settings"), list_);
    none->setObjectName("nimbar-settings-no-match");
    none->setAlignment(Qt::AlignHCenter);
    none->setFont(nimbarFont(12));
    QPalette pal = none->palette();
    pal.setColor(QPalette::WindowText, nimbarSettingsColors().secondary);
    none->setPalette(pal);
    rows_->addSpacing(12);
    rows_->addWidget(none);
  }
  rows_->addStretch(1);
  // New folds start fully open; this puts them at the animation's current position before they are
  // seen.
  moveFolds();
}

void NimbarSettingsSidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  QPainterPath shadow;
  // Shifted down by 1 px while the card ends 1 px early, so just a thin edge shows under the card.
  shadow.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 1), M::sidebarRadius, M::sidebarRadius);
  p.fillPath(shadow, QColor(0, 0, 0, 20));
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), M::sidebarRadius, M::sidebarRadius);
  p.fillPath(card, colors.sidebar);
  QPainterPath field;
  // Must match the search box's place in the layout, as the text field itself has no background.
  const QRectF box(10, M::searchTop, width() - 20, M::search);
  field.addRoundedRect(box, M::search / 2.0, M::search / 2.0);
  p.fillPath(field, colors.search);
  // The magnifying glass.
  p.setPen(QPen(colors.secondary, 1.3));
  p.setBrush(Qt::NoBrush);
  const QPointF c(box.left() + 10, box.center().y() - 1);
  p.drawEllipse(c, 4, 4);
  p.drawLine(c + QPointF(3, 3), c + QPointF(6, 6));
}

void NimbarSettingsSidebar::changeEvent(QEvent* event) {
  // The selected row's colours depend on whether the window is active, so the list repaints when
  // that changes.
  if (event->type() == QEvent::ActivationChange) list_->update();
  QWidget::changeEvent(event);
}

}  // namespace nimbar
