/*
 * Turns Markdown into coloured rich text, measures it and shows it. Callers that paint the text
 * themselves go through the cache, which hands out one shared document already laid out at the
 * wanted width. The widget clones the document it is given, so selecting and laying out there
 * leave the source as it was.
 */
#include "panel/agents/journal_text.h"

#include "agents/requests/tool_parameters.h"
#include "core/gui/colors.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace nimbar {

std::shared_ptr<QTextDocument> journalRenderedText(const std::string& markdown, double fontPt, bool light) {
  auto document = std::make_shared<QTextDocument>();
  document->setDocumentMargin(0);
  document->setDefaultFont(nimbarFont(fontPt));
  const QColor ink = nimbarInk(light);
  document->setDefaultStyleSheet(QString("body { color: %1; } a { color: %2; }")
                                     .arg(ink.name(), nimbarColors().blue.name()));
  document->setMarkdown(QString::fromStdString(markdown),
                        static_cast<QTextDocument::MarkdownFeatures>(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
  // Markdown carries no colours: the ink for text, the link colour for links.
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      QTextCursor cursor(document.get());
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setForeground(fragment.charFormat().isAnchor() ? nimbarColors().blue : ink);
      // Merging changes the foreground alone; bold, italics and link targets of the fragment stay.
      cursor.mergeCharFormat(format);
    }
  }
  return document;
}

double journalRenderedHeight(const QTextDocument& rendered, double width) {
  // Measuring sets a text width, which would lay out the caller's document anew, so it is done on
  // a clone. A used height of 33.2 gives 34 + 6 = 40; one of 12 gives 18, raised to 20.
  std::unique_ptr<QTextDocument> copy(rendered.clone());
  copy->setTextWidth(std::max(1.0, width));
  return std::max(std::ceil(copy->documentLayout()->documentSize().height()) + 6, 20.0);
}

AgentTextCache<AgentRenderedReply>& agentReplyCache() {
  static AgentTextCache<AgentRenderedReply> cache(agentReplyCacheLimit);
  return cache;
}

AgentRenderedReply agentRenderedReply(const std::string& markdown, double fontPt, bool light, double width) {
  auto& cache = agentReplyCache();
  // The key takes in everything that shapes the result. A new input to the rendering has to join
  // it, or stale text is returned.
  const std::string key = agentReplyKey(fontPt, light, width, markdown);
  // The copy returned shares the document, which therefore stays alive for its holder even after
  // the cache drops the entry.
  if (const AgentRenderedReply* hit = cache.find(key)) return *hit;
  AgentRenderedReply reply{journalRenderedText(markdown, fontPt, light), 0};
  reply.height = journalRenderedHeight(*reply.text, width);
  // Laid out at its width, the shared text can be painted as it is.
  reply.text->setTextWidth(std::max(1.0, width));
  return cache.store(key, std::move(reply));
}

JournalText::JournalText(const QTextDocument& rendered, NimbarModel& model, double width, QWidget* parent)
    : QTextBrowser(parent) {
  // The clone is a child of this widget and is deleted with it.
  QTextDocument* copy = rendered.clone(this);
  copy->setTextWidth(width);
  setDocument(copy);
  // Without this the browser would try to load a clicked link as its own page; anchorClicked is
  // still emitted and decides below.
  setOpenLinks(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setLineWrapColumnOrWidth(int(width));
  viewport()->setAutoFillBackground(false);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, nimbarInk(model.pref->light));  // list bullets and numbers
  setPalette(palette);
  setStyleSheet("background: transparent;");
  setFixedSize(int(std::ceil(width)), int(journalRenderedHeight(rendered, width)));
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
    if (agentWebLink(url.toString().toStdString())) QDesktopServices::openUrl(url);
  });
}

}  // namespace nimbar
