/*
 * Keeps a text editor and the model's unsent entry equal, with pictures standing in the text as
 * single marks. Edits go out through `typed()`, which reads the document back into text and a list
 * of picture data; model changes come in through `refresh()`, which rebuilds the document only if
 * it differs. `sources_` links the two, mapping each thumbnail's resource name to its original
 * bytes. The flags `rebuilding_` and `composing_` stop one direction from reacting to the other's
 * unfinished work.
 */
#include "tabs/journal/journal_editor.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "tabs/journal/journal_render.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace nimbar {

namespace {

// A picture dropped or pasted as a file.
QImage imageOfUrls(const QMimeData& source) {
  // The first local file that decodes as a picture wins; remote addresses are skipped without
  // being fetched.
  for (const QUrl& url : source.urls()) {
    if (!url.isLocalFile()) continue;
    QImage image(url.toLocalFile());
    if (!image.isNull()) return image;
  }
  return {};
}

QImage imageOf(const QMimeData& source) {
  if (source.hasImage()) return qvariant_cast<QImage>(source.imageData());
  return imageOfUrls(source);
}

}  // namespace

std::map<QString, QByteArray> journalAttributed(QTextDocument& document, const QString& text,
                                                const std::vector<QByteArray>& images, const QFont& font,
                                                const QColor& colour) {
  std::map<QString, QByteArray> sources;
  document.clear();
  QTextCursor cursor(&document);
  QTextCharFormat chars;
  chars.setFont(font);
  chars.setForeground(colour);
  cursor.setBlockCharFormat(chars);
  // Splitting at n marks gives n + 1 parts, so part i follows mark i and belongs to picture i - 1.
  // With two marks and one picture, the second mark yields no thumbnail, but the text after it is
  // still inserted.
  const QStringList parts = text.split(QChar(journalImageMark));
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0 && size_t(i) <= images.size()) {
      const QByteArray& data = images[size_t(i - 1)];
      const QImage image = QImage::fromData(data);
      if (!image.isNull()) {
        const QString name = QStringLiteral("journal-picture:%1").arg(i);
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        // Shrinks to fit both limits and never enlarges: 1920 × 1080 gives min(1, 0.033, 0.083),
        // so it shows at 64 × 36. The inner `max` keeps a zero side from dividing by zero.
        const double scale = std::min({1.0, 36.0 / std::max(image.height(), 1), 160.0 / std::max(image.width(), 1)});
        QTextImageFormat picture;
        picture.setName(name);
        picture.setWidth(image.width() * scale);
        picture.setHeight(image.height() * scale);
        cursor.insertImage(picture);
        sources[name] = data;
      }
    }
    cursor.insertText(parts[i], chars);
  }
  return sources;
}

QByteArray journalPNG(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return data;
}

JournalEditor::JournalEditor(NimbarModel& model, QWidget* parent) : QTextEdit(parent), model_(model) {
  setObjectName("journal-editor");
  setAccessibleName(LQ("记录", "Journal entry"));
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  viewport()->setAutoFillBackground(false);
  setStyleSheet("QTextEdit { background: transparent; }");
  document()->setDocumentMargin(0);
  // The callback stays in the model and may be called after the editor is gone, so it holds a
  // guarded pointer. It then answers the largest int, a position past any text; without focus it
  // answers the end of the text.
  QPointer<JournalEditor> self(this);
  model_.journalCaret = [self]() -> int {
    if (!self) return std::numeric_limits<int>::max();
    if (self->hasFocus()) return self->textCursor().selectionStart();
    return int(self->toPlainText().size());
  };
  connect(this, &QTextEdit::textChanged, this, &JournalEditor::typed);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const std::string_view name(field);
    if (name == "journal" || name == "journalImages" || name == "pref") refresh();
  });
  refresh();
}

QFont JournalEditor::font() const { return nimbarFont(double(model_.pref->fontPt) + 1.5); }

QColor JournalEditor::colour() const {
  return model_.pref->light ? nimbarSystemColor(NimbarSystemColor::Label, true) : colorFromHex(0xE5E5EA);
}

void JournalEditor::refresh() {
  if (composing_) return;
  QTextCharFormat typing;
  typing.setFont(font());
  typing.setForeground(colour());
  setCurrentCharFormat(typing);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, colour());
  setPalette(palette);
  const QString wanted = QString::fromStdString(*model_.journal);
  // Ends the round trip: when the model reports a change that came from typing here, both sides
  // are already equal and the document, caret and undo history stay untouched.
  if (toPlainText() == wanted && images_ == *model_.journalImages) return;
  const int remembered = textCursor().selectionStart();
  // Clearing and filling the document emits `textChanged`; without this flag `typed()` would write
  // the half-built text into the model.
  rebuilding_ = true;
  sources_ = journalAttributed(*document(), wanted, *model_.journalImages, font(), colour());
  images_ = *model_.journalImages;
  document()->clearUndoRedoStacks();
  rebuilding_ = false;
  QTextCursor caret(document());
  const int length = int(toPlainText().size());
  // A caret position left by an insertion wins over the old one, and both are held within the new
  // text: a caret at 7 in a text cut to 4 characters lands at 4. The stored position is then
  // cleared so that it serves one rebuild only.
  caret.setPosition(std::min(length, model_.journalCaretAfterInsert.value_or(remembered)));
  setTextCursor(caret);
  model_.journalCaretAfterInsert.reset();
  // Moving the cursor can replace the typing format with that of the neighbouring character, so it
  // is set again.
  setCurrentCharFormat(typing);
}

// The user changed the text: the pictures in their order, then the text.
// A picture the editor does not know (no data) leaves neither data nor mark.
void JournalEditor::typed() {
  if (rebuilding_ || composing_) return;
  std::vector<QByteArray> images;
  std::vector<int> unknown;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      const auto found = sources_.find(fragment.charFormat().toImageFormat().name());
      if (found != sources_.end()) images.push_back(found->second);
      else unknown.push_back(fragment.position());
    }
  if (!unknown.empty()) {
    rebuilding_ = true;
    // Deletes from the back so that the remaining positions stay valid: with 2 and 5, removing 2
    // first would shift the other to 4.
    for (auto at = unknown.rbegin(); at != unknown.rend(); ++at) {
      QTextCursor cursor(document());
      cursor.setPosition(*at);
      cursor.deleteChar();
    }
    rebuilding_ = false;
  }
  images_ = images;
  if (*model_.journalImages != images) model_.journalImages = images;
  const std::string text = toPlainText().toStdString();
  if (*model_.journal != text) model_.journal = text;
}

void JournalEditor::inputMethodEvent(QInputMethodEvent* event) {
  // Set before the base class handles the event, because that call may change the text and run
  // `typed()`. Once the composition ends, the editor's text goes to the model first, and
  // `refresh()` then catches up on changes it had skipped.
  composing_ = !event->preeditString().isEmpty();
  QTextEdit::inputMethodEvent(event);
  if (!composing_) {
    typed();
    refresh();
  }
}

bool JournalEditor::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText() || source->hasImage() || !imageOfUrls(*source).isNull();
}

void JournalEditor::insertFromMimeData(const QMimeData* source) {
  // Copied files often bring their path along as text, so text that comes with URLs is used only
  // when no picture can be read.
  if (source->hasText() && !source->hasUrls()) return insertPlainText(source->text());
  const QByteArray png = journalPNG(imageOf(*source));
  // The document is not touched here; the picture appears when `refresh()` sees the model change.
  if (!png.isEmpty()) return model_.insertJournalImage(png);
  if (source->hasText()) insertPlainText(source->text());
}

}  // namespace nimbar
