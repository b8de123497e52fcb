/*
 * Shows rendered documents in a read-only view and turns clicks on them into actions. setRendered
 * keeps the shared document for comparison and puts a recoloured private clone on show, which
 * applyWidth then lays out at the given width or at the one the panel width preference yields. A
 * mouse press records its point, and the release measures from it to tell a click from a selection
 * drag, then looks for a link first and a picture second.
 */
#include "tabs/journal/journal_text.h"

#include "core/gui/colors.h"
#include "model/nimbar_model.h"
#include "panel/controls/open_in_front.h"
#include "tabs/journal/journal_render.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace nimbar {

namespace {

// Draws every link in the text colour, as the journal shows them.
void inkLinks(QTextDocument& document, bool light) {
  const QColor ink = light ? nimbarSystemColor(NimbarSystemColor::Label, true) : QColor(Qt::white);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isAnchor()) continue;
      QTextCursor cursor(&document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      // Only the foreground is set, and merging leaves the fragment's other properties, its link
      // target among them, as they were.
      QTextCharFormat format;
      format.setForeground(ink);
      cursor.mergeCharFormat(format);
    }
}

bool sameText(const QTextDocument& a, const QTextDocument& b) { return a.toHtml() == b.toHtml(); }

}  // namespace

void journalOpenLink(NimbarModel& model, const QString& href) {
  if (auto id = journalTaskIdOfLink(href)) {
    model.select(*id, false);
    model.switchTab(nimbarMapTab);
    return;
  }
  if (journalWebLink(href)) nimbarOpenInFront(QUrl(href));
}

JournalText::JournalText(std::shared_ptr<QTextDocument> rendered, NimbarModel& model, std::optional<double> width,
                         QWidget* parent)
    : QTextEdit(parent), model_(model), width_(width) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("QTextEdit { background: transparent; }");
  viewport()->setMouseTracking(true);
  setRendered(std::move(rendered));
  // A view given its own width never follows the preference. The field name arrives as a C string,
  // so it is compared by content, not by pointer.
  if (!width_)
    connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
      if (std::string_view(field) == "pref") applyWidth();
    });
}

void JournalText::setRendered(std::shared_ptr<QTextDocument> rendered) {
  if (!rendered) return;
  // The pointer test comes first because the comparison after it writes both documents out as
  // HTML.
  if (rendered_ && (rendered_ == rendered || sameText(*rendered_, *rendered))) return;
  rendered_ = std::move(rendered);
  // The rendered document may be shared, so the link colour goes into a clone.
  QTextDocument* copy = rendered_->clone(this);
  inkLinks(*copy, model_.pref->light);
  // The old copy is deleted only after setDocument has moved the view off it; on the first call it
  // is null and the delete does nothing.
  QTextDocument* previous = shown_;
  setDocument(copy);
  shown_ = copy;
  delete previous;
  applyWidth();
}

double JournalText::layoutWidth() const { return width_ ? *width_ : journalRowWidth(model_.pref->width); }

void JournalText::applyWidth() {
  const int w = int(std::ceil(layoutWidth()));
  if (lineWrapColumnOrWidth() == w && document()->textWidth() == w) return;
  setLineWrapColumnOrWidth(w);
  document()->setTextWidth(w);
}

QString JournalText::pictureFileAt(const QPoint& point) const {
  // The point is in viewport coordinates, so the scroll offsets are added to reach document
  // coordinates.
  const QPointF inDocument = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
  if (position < 0) return {};
  QTextCursor cursor(document());
  cursor.setPosition(position);
  // A cursor reports the format of the character before it. For a picture at position 5, position
  // 5 describes character 4 and position 6 the picture, so both are tried.
  for (int at : {position, position + 1}) {
    if (at > document()->characterCount() - 1) continue;
    cursor.setPosition(at);
    const QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat()) return format.property(journalImageFileProperty).toString();
  }
  return {};
}

void JournalText::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->position().toPoint();
  QTextEdit::mousePressEvent(event);
}

void JournalText::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool active = !anchorAt(at).isEmpty() || !pictureFileAt(at).isEmpty();
  viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::IBeamCursor);
  QTextEdit::mouseMoveEvent(event);
}

void JournalText::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || (at - pressedAt_).manhattanLength() > 3) return;
  if (const QString href = anchorAt(at); !href.isEmpty()) return journalOpenLink(model_, href);
  if (const QString file = pictureFileAt(at); !file.isEmpty()) nimbarOpenInFront(QUrl::fromLocalFile(file));
}

}  // namespace nimbar
