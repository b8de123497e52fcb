#include "panel/views/expanded_content.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/placement.h"
#include "panel/view_slots.h"
#include "panel/views/header_row.h"
#include "panel/views/view_metrics.h"
#include "model/tabs.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

QString colorCss(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

NimbarExpandedContent::NimbarExpandedContent(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent)
    : QWidget(parent), model_(model), slots_(viewSlots) {
  setObjectName("nimbar-expanded");
  column_ = new QWidget(this);
  header_ = new NimbarHeaderRow(model_, slots_, column_);
  scroll_ = new QScrollArea(column_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // Tab goes to the controls inside, which the area scrolls into view; the
  // area itself, which has no name, takes no focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  body_ = new QWidget;
  body_->setAttribute(Qt::WA_TranslucentBackground);
  body_->installEventFilter(this);
  stack_ = new QVBoxLayout(body_);
  stack_->setSpacing(12);
  stack_->setSizeConstraint(QLayout::SetMinAndMaxSize);
  // The message line sits below the scrolled content, so that content
  // taller than the panel scrolls above it.
  footer_ = new QWidget(column_);
  footer_->setAttribute(Qt::WA_TranslucentBackground);
  footer_->installEventFilter(this);
  footerStack_ = new QVBoxLayout(footer_);
  footerStack_->setSpacing(0);
  message_ = new QLabel(footer_);
  message_->setWordWrap(true);
  message_->setFont(nimbarFont(11));
  messageButton_ = new QPushButton(footer_);
  messageButton_->setObjectName("nimbar-message-action");
  messageButton_->setCursor(Qt::PointingHandCursor);
  connect(messageButton_, &QAbstractButton::clicked, this, [this] {
    if (model_.messageAction) model_.messageAction();
  });
  footerStack_->addWidget(message_);
  footerStack_->addWidget(messageButton_);
  scroll_->setWidget(body_);
  rebuildBody();
}

QMargins NimbarExpandedContent::insets() const {
  const int tab = *model_.tab;
  if (tab == nimbarCatTab) return QMargins(nimbarCatContentInset, 0, nimbarCatContentInset, 24);
  if (tab != nimbarAgentsTab && nimbarIsTab(tab))
    return QMargins(nimbarExpandedContentInset, 6, nimbarExpandedContentInset, nimbarExpandedBottomPadding);
  return QMargins(nimbarAgentContentInset, 6, nimbarAgentContentInset, nimbarAgentBottomPadding);
}

QString NimbarExpandedContent::missingLine() const { return missing_ ? missing_->text() : QString(); }

void NimbarExpandedContent::rebuildBody() {
  const int tab = *model_.tab;
  const auto route = nimbarTabRoute(tab, *model_.fenwaConnected, *model_.coffeeAdvanced);
  if (builtFor_ && *builtFor_ == std::pair(tab, route)) return;
  builtFor_ = std::pair(tab, route);
  delete tabView_;
  tabView_ = nullptr;
  delete missing_;
  missing_ = nullptr;
  while (stack_->count() > 0) stack_->takeAt(0);
  const NimbarViewMaker* maker = nullptr;
  if (route == NimbarTabView::CompanionNotice) {
    if (slots_.companionNotice) maker = &slots_.companionNotice;
  } else if (auto it = slots_.tabs.find(nimbarIsTab(tab) ? tab : nimbarAgentsTab); it != slots_.tabs.end()) {
    maker = &it->second;
  }
  if (maker) {
    tabView_ = (*maker)(model_, body_);
  } else if (route != NimbarTabView::Nothing) {
    // This version has no view for the tab yet: one line says so.
    const std::string name = nimbarTabName(nimbarIsTab(tab) ? tab : nimbarAgentsTab).toStdString();
    missing_ = new QLabel(LQ("此版本还没有「" + name + "」面板。", "This version does not have the " + name + " panel yet."),
                          body_);
    missing_->setObjectName("nimbar-missing-panel");
    missing_->setWordWrap(true);
    missing_->setFont(nimbarFont(11));
  }
  if (tabView_) stack_->addWidget(tabView_);
  if (missing_) stack_->addWidget(missing_);
  stack_->addStretch(1);
  refreshMessage();
}

void NimbarExpandedContent::refreshMessage() {
  const std::string& text = *model_.message;
  const bool action = static_cast<bool>(model_.messageAction);
  const QColor color = model_.pending->has_value() ? QColor(142, 142, 147) : model_.stateColor();
  message_->setText(QString::fromStdString(text));
  message_->setVisible(!text.empty() && !action);
  message_->setStyleSheet("color: " + colorCss(color));
  messageButton_->setText(QString::fromStdString(text));
  messageButton_->setVisible(!text.empty() && action);
  messageButton_->setStyleSheet("QPushButton { border: none; text-align: left; padding: 0; text-decoration: underline; color: " +
                                colorCss(color) + "; }");
  // The tab's bottom padding goes below the message line when there is one,
  // 12 points apart from the content above it.
  const QMargins margins = insets();
  const bool content = (tabView_ && !tabView_->isHidden()) || missing_;
  footer_->setVisible(!text.empty());
  stack_->setContentsMargins(margins.left(), margins.top(), margins.right(), text.empty() ? margins.bottom() : 0);
  footerStack_->setContentsMargins(margins.left(), content ? 12 : 0, margins.right(), margins.bottom());
  if (missing_) missing_->setStyleSheet("color: " + colorCss(model_.stateColor()));
  if (tabView_) tabView_->setEnabled(!(*model_.tab == nimbarFocusTab && model_.pending->has_value()));
}

void NimbarExpandedContent::refresh() {
  rebuildBody();
  refreshMessage();
  header_->refresh();
  reportHeight();
}

// A tab's content that changes its size (a transcript that grew, say) asks
// for a new layout; its height is reported once that layout has run.
bool NimbarExpandedContent::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == body_ || watched == footer_) && event->type() == QEvent::LayoutRequest)
    QTimer::singleShot(0, this, [this] {
      placeBody();
      reportHeight();
    });
  return QWidget::eventFilter(watched, event);
}

// The message line's height at `width`, wrapped; 0 without a message.
int NimbarExpandedContent::footerHeight(int width) const {
  return footer_->isHidden() ? 0 : footer_->heightForWidth(width);
}

// The content's height at the column's width, and the message line's below
// it. Wrapped text is measured at that width, as placeBody lays it out (its
// layout keeps the answer for that width): a size hint would measure it at
// a narrower one, a line or more taller, and leave an empty band under the
// content.
int NimbarExpandedContent::contentHeight(int width) const {
  return body_->hasHeightForWidth() ? body_->heightForWidth(width) : body_->sizeHint().height();
}

void NimbarExpandedContent::reportHeight() {
  const int width = column_->width() > 0 ? column_->width() : static_cast<int>(model_.pref->width);
  const double height = contentHeight(width) + footerHeight(width);
  if (height == lastHeight_) return;
  lastHeight_ = height;
  model_.reportContentHeight(height);
}

void NimbarExpandedContent::layoutContent(const NimbarPanelGeometry& g, const NimbarShellProgress& motion,
                                          double bodyWidth) {
  const double width = g.header.panelWidth;
  const int columnHeight = std::max(height(), static_cast<int>(nimbarHeaderHeight));
  column_->setGeometry(qRound((bodyWidth - width) / 2), 0, qRound(width), columnHeight);
  header_->layoutRow(g, motion);
  header_->move(0, 0);
  placeBody();
  reportHeight();
}

// The scrolled content fills the column under the header, less the message
// line, which follows the content directly when it fits and otherwise
// stays at the panel's bottom edge.
void NimbarExpandedContent::placeBody() {
  const int width = column_->width();
  const int top = static_cast<int>(nimbarHeaderHeight);
  const int room = std::max(0, column_->height() - top);
  const int line = std::min(room, footerHeight(width));
  int scrolled = room - line;
  if (line > 0) {
    scrolled = std::min(scrolled, contentHeight(width));
  }
  scroll_->setGeometry(0, top, width, scrolled);
  footer_->setGeometry(0, top + scrolled, width, line);
}

}  // namespace nimbar
