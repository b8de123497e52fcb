// The journal's views over a model: the read-only text's clicks, the
// editor's paste, pre-edit and rebuilds, the journal tab and the capture
// field; PNGs under <build>/renders/journal/ for a person to look at.
#include "core/language.h"
#include "busy_pool.h"
#include "model/journal_keys.h"
#include "model_host.h"
#include "tabs/journal/capture_field.h"
#include "tabs/journal/journal_editor.h"
#include "tabs/journal/journal_images.h"
#include "tabs/journal/journal_render.h"
#include "tabs/journal/journal_tab.h"
#include "tabs/journal/journal_text.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using nlohmann::json;
using test::ModelHost;

// Shared by the catcher, which appends, and the tests, which compare. It outlives a single test,
// so SetUp empties it.
std::vector<std::string> opened;

// QDesktopServices calls a handler by its slot name, which takes a QObject with a meta-object. As
// the class is declared in a .cpp file, the .moc include at the end of the file is needed to build
// it.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/journal";
  QDir().mkpath(dir);
  return dir;
}

QImage render(QWidget& w, const QString& name, bool light = false) {
  // Lets posted layout and update events run first, so that the picture shows the state the test
  // has just set.
  QCoreApplication::processEvents();
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(light ? QColor(Qt::white) : QColor(Qt::black));
  QPainter p(&image);
  // DrawChildren without DrawWindowBackground leaves out the widget's own background, so the fill
  // colour above shows through behind the content.
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  image.save(renders() + "/" + name + ".png");
  return image;
}

// Encodes a picture of one colour in memory. PNG loses nothing, so a test can tell pictures apart
// after decoding by reading a single pixel.
QByteArray png(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

// Three bytes of UTF-8 but one character in the editor. It stands in the text where a picture
// belongs, and the marks pair with the picture list in order: the first mark with the first
// picture, and so on.
const std::string kMark = "\xEF\xBF\xBC";

struct JournalViews : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  UrlCatcher catcher;

  void SetUp() override {
    // The language is a setting of the whole process and one test below switches it, so each test
    // starts by choosing English, which the expected names are written in.
    setNimbarEnglish(true);
    model = &host.make();
    json tasks = json::array({ModelHost::task("Task A 1", {{"title", "Write the report"}}),
                              ModelHost::task("t2", {{"title", "Paint"}})});
    model->receive(ModelHost::snapshotJson({{"tasks", tasks}}));
    // Handlers apply to the whole process. They keep a click from reaching the desktop's own
    // programs, and "mailto" is caught too so that a test can show it was not opened.
    for (const char* scheme : {"http", "https", "mailto", "file"})
      QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    opened.clear();
  }
  void TearDown() override {
    // The handlers refer to the catcher, a member of this fixture, so they have to go before it is
    // destroyed.
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }

  // Clicks the middle of the first occurrence of `needle` in a text view.
  static void click(JournalText& view, const QString& needle) {
    // The search ignores case and stops at the first hit, so a needle must not occur earlier in
    // the text, not even inside another word.
    const QTextCursor found = view.document()->find(needle);
    ASSERT_FALSE(found.isNull()) << needle.toStdString();
    QTextCursor at(view.document());
    // One character in, the caret stands past the left edge of the needle. cursorRect gives its
    // place in viewport coordinates, which is why the click goes to the viewport and not to the
    // view.
    at.setPosition(found.selectionStart() + 1);
    const QPoint point = view.cursorRect(at).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
  }
};

TEST_F(JournalViews, ClicksFollowTaskAndWebLinksAndOpenPictures) {
  test::TempHome pictures;
  QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(pictures.path().string() + "/shot.png"));
  const NimbarNote note{"n", "see [[Write the report]] [web](http://a.org) [LOUD](HTTPS://B.ORG) [m](mailto:x@y.z)\n" +
                                 kMark + " [Image]",
                        "", std::nullopt, std::vector<std::string>{"shot"}};
  // The result is dropped on purpose: this call starts the reading of the picture, and the second
  // call, made once no read is pending, gets a text with the picture in it.
  journalRenderedText(note, model->snapshot->tasks, 12.5, false, {pictures.path().string()});
  ASSERT_TRUE(test::waitUntil([] { return journalImagesReading() == 0; }));  // the picture, read off the main thread
  auto rendered = journalRenderedText(note, model->snapshot->tasks, 12.5, false, {pictures.path().string()});
  JournalText view(rendered, *model, 400.0);
  view.resize(400, 120);
  view.show();
  QCoreApplication::processEvents();

  click(view, "web");
  click(view, "LOUD");
  click(view, "m");
  EXPECT_EQ(opened, (std::vector<std::string>{"http://a.org", "https://b.org"}));
  opened.clear();
  click(view, "[Image]");  // text that only looks like a picture
  EXPECT_TRUE(opened.empty());
  QTextCursor picture(view.document());
  picture.setPosition(int(view.document()->toPlainText().indexOf(QChar(journalImageMark))));
  // The caret's rectangle sits at the left edge of the picture, so 8 pixels to the right bring the
  // click inside it.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(picture).center() + QPoint(8, 0));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + pictures.path().string() + "/shot.png");

  click(view, "Write");
  // The link is written with the task's title, while the selection holds its id: "Write the
  // report" becomes "Task A 1".
  EXPECT_EQ(*model->selected, "Task A 1");  // the map tab it asks for is not shown in this version
}

TEST_F(JournalViews, AnEqualRerenderKeepsTheSelection) {
  const NimbarNote note{"n", "some words to select", "", std::nullopt, std::nullopt};
  JournalText view(journalRenderedText(note, {}, 12.5, true, {}), *model, 300.0);
  QTextCursor selection(view.document());
  // "some " fills positions 0 to 4, so 5 to 10 selects exactly "words".
  selection.setPosition(5);
  selection.setPosition(10, QTextCursor::KeepAnchor);
  view.setTextCursor(selection);
  // A second rendering with equal content must leave the document alone, since replacing its text
  // would drop the selection. The different text further down does replace it.
  view.setRendered(journalRenderedText(note, {}, 12.5, true, {}));
  EXPECT_EQ(view.textCursor().selectedText(), "words");
  view.setRendered(journalRenderedText({"n", "other words", "", std::nullopt, std::nullopt}, {}, 12.5, true, {}));
  EXPECT_EQ(view.textCursor().selectedText(), "");
}

TEST_F(JournalViews, EditorPastesTextOrPicturesAtTheCaret) {
  JournalEditor editor(*model);
  editor.resize(300, 44);
  editor.show();
  // Where a picture lands depends on the keyboard focus: at the caret with it, at the end without
  // it, as the last insertion in this test shows.
  editor.setFocus();
  QCoreApplication::processEvents();

  // Text and a picture on the clipboard: the text alone, as plain text.
  auto* both = new QMimeData;
  both->setText("hello");
  both->setHtml("<b>hello</b>");
  both->setImageData(QImage::fromData(png(10, 10, Qt::red)));
  // The clipboard takes ownership of the QMimeData, so the test does not delete it.
  QApplication::clipboard()->setMimeData(both);
  editor.paste();
  EXPECT_EQ(*model->journal, "hello");
  EXPECT_TRUE(model->journalImages->empty());

  // A picture between two earlier pictures: its data between theirs.
  model->journal = "a" + kMark + "b" + kMark + "c";
  // Two marks, two pictures: the counts are set to agree. The editor follows these assignments by
  // itself, so the caret below is placed in the new text.
  model->journalImages = std::vector<QByteArray>{png(8, 8, Qt::red), png(8, 8, Qt::blue)};
  QTextCursor caret(editor.document());
  // The text is a, mark, b, mark, c, so position 3 lies between b and the second mark. One mark
  // stands before it, so the new picture belongs at index 1, between red and blue.
  caret.setPosition(3);
  editor.setTextCursor(caret);
  auto* picture = new QMimeData;
  picture->setImageData(QImage::fromData(png(12, 12, Qt::green)));
  QApplication::clipboard()->setMimeData(picture);
  editor.paste();
  ASSERT_EQ(model->journalImages->size(), 3u);
  EXPECT_EQ(QImage::fromData((*model->journalImages)[1]).pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(*model->journal, "a" + kMark + "b" + kMark + kMark + "c");
  // The inserted mark is one character, so the caret moves from 3 to 4 and a further paste would
  // follow this one.
  EXPECT_EQ(editor.textCursor().position(), 4);
  render(editor, "editor-pictures");

  // Without the keyboard the picture goes to the end.
  editor.clearFocus();
  model->insertJournalImage(png(12, 12, Qt::yellow));
  EXPECT_EQ(QImage::fromData(model->journalImages->back()).pixelColor(0, 0), QColor(Qt::yellow));
  EXPECT_EQ(*model->journal, "a" + kMark + "b" + kMark + kMark + "c" + kMark);

  // A rebuild from the model leaves nothing to undo.
  model->journal = "fresh";
  // If the rebuild could be undone, this would bring back the earlier text and write it over the
  // model's "fresh".
  editor.undo();
  EXPECT_EQ(*model->journal, "fresh");
}

TEST_F(JournalViews, PreEditLeavesTheModelAlone) {
  JournalEditor editor(*model);
  editor.show();
  editor.setFocus();
  model->journal = "ab";
  editor.moveCursor(QTextCursor::End);
  // An event with pre-edit text and no commit string: "ni" is shown as being composed but is not
  // yet part of the document, so both the editor's plain text and the model stay "ab".
  QInputMethodEvent compose("ni", {});
  QCoreApplication::sendEvent(&editor, &compose);
  EXPECT_TRUE(editor.composing());
  EXPECT_EQ(*model->journal, "ab");
  model->journal = "changed meanwhile";  // held back while composing
  EXPECT_EQ(editor.toPlainText(), "ab");
  QInputMethodEvent commit;
  // The event has a commit string and an empty pre-edit, which ends the composition and inserts
  // the character.
  commit.setCommitString("你");
  QCoreApplication::sendEvent(&editor, &commit);
  EXPECT_FALSE(editor.composing());
  // The committed character joins the "ab" the editor was showing, and that text wins: the change
  // held back during the composition is not applied over it.
  EXPECT_EQ(*model->journal, "ab你");
}

TEST_F(JournalViews, JournalTabAcrossEntriesPickerAndLanguages) {
  for (bool english : {true, false}) {
    setNimbarEnglish(english);
    for (int count : {0, 3, 60}) {
      json notes = json::array();
      // The remainder of i by 3 picks the kind of entry: 0 a heading with a ticked item and a
      // quote, 1 a table, 2 plain text with a link. Three entries therefore cover each kind once.
      for (int i = 0; i < count; ++i)
        notes.push_back({{"id", "n" + std::to_string(i)},
                         {"text", i % 3 == 0 ? "# Heading " + std::to_string(i) + "\n- [x] done [[Paint]]\n> quoted"
                                  : i % 3 == 1 ? "| a | b |\n|---|:-:|\n| **1** | `2` |"
                                               : "Plain *words* with a [link](https://x.org)"},
                         {"at", "2026-03-07T09:0" + std::to_string(i % 10) + ":00.000Z"}});
      model->receive(ModelHost::snapshotJson(
          {{"notes", notes}, {"tasks", json::array({ModelHost::task("t2", {{"title", "Paint"}})})}}));
      NimbarJournalTab tab(*model);
      tab.resize(520, 360);
      tab.show();
      // With three entries the field ends in an unfinished reference that matches the task
      // "Paint", so that one picture per language also shows the picker.
      model->journal = count == 3 ? "note on [[pa" : "";
      render(tab, QString("tab-%1-%2").arg(count).arg(english ? "en" : "zh"));
      const auto texts = tab.findChildren<JournalText*>();
      // Each entry has its own text view from the start, even with 60 entries in a tab 360 pixels
      // high.
      EXPECT_EQ(int(texts.size()), count);
      if (count == 3) {
        // The pattern leaves the digits open, since the hour shown can depend on the machine's
        // time zone. The heading is read out without its "#".
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d\tHeading 0").match(texts[0]->accessibleName()).hasMatch())
            << texts[0]->accessibleName().toStdString();
        EXPECT_NE(tab.findChild<QWidget*>("journal-entry-n2"), nullptr);
      }
    }
  }
  setNimbarEnglish(true);
}

// A picture is read off the main thread: while its read waits (every pool
// thread busy), the tab is built with the placeholder in its place and
// answers; the picture takes the placeholder's place when it arrives.
TEST_F(JournalViews, APictureSlowToReadHoldsNoView) {
  test::TempHome pictures;
  QImage shot(40, 30, QImage::Format_RGB32);
  shot.fill(Qt::red);
  ASSERT_TRUE(shot.save(QString::fromStdString((pictures / "slow.png").string())));
  const json notes =
      json::array({{{"id", "n"}, {"text", "before " + kMark}, {"at", "x"}, {"images", json::array({"slow"})}}});
  const json dirs = json::array({pictures.path().string()});
  // Taken before the snapshot arrives, so that the read it causes has to queue. A pointer lets the
  // test free the threads halfway through.
  auto busy = std::make_unique<test::BusyPool>();
  model->receive(ModelHost::snapshotJson({{"notes", notes}, {"imageDirs", dirs}}));
  NimbarJournalTab tab(*model);
  tab.resize(520, 360);
  tab.show();
  const auto shown = [&tab] {
    QString all;
    for (const auto* text : tab.findChildren<JournalText*>()) all += text->document()->toPlainText();
    return all;
  };
  EXPECT_TRUE(shown().contains("before [Image]")) << shown().toStdString();
  model->journal = "typed while the picture is read";
  QCoreApplication::processEvents();
  EXPECT_EQ(tab.editor()->toPlainText(), "typed while the picture is read");
  // Counted while the placeholder stands, so the later comparison measures what the picture's
  // arrival alone costs: one more build for the one entry.
  const int builds = tab.entryBuilds();

  busy.reset();
  // The result comes back to the main thread through its event loop, so the test waits for it and
  // does not look just once.
  ASSERT_TRUE(test::waitUntil([&] { return shown().contains(QChar(journalImageMark)); })) << shown().toStdString();
  EXPECT_FALSE(shown().contains("[Image]"));
  EXPECT_EQ(tab.entryBuilds(), builds + 1);
  // The picture is read once: a rebuild takes it from the cache at once.
  model->receive(ModelHost::snapshotJson(
      {{"notes", json::array({notes[0], {{"id", "m"}, {"text", "more"}, {"at", "y"}}})}, {"imageDirs", dirs}}));
  EXPECT_TRUE(shown().contains(QChar(journalImageMark)));
}

TEST_F(JournalViews, TypingRebuildsNoEntry) {
  json notes = json::array();
  for (int i = 0; i < 20; ++i) notes.push_back({{"id", "n" + std::to_string(i)}, {"text", "entry"}, {"at", "x"}});
  model->receive(ModelHost::snapshotJson({{"notes", notes}}));
  NimbarJournalTab tab(*model);
  // Taken after the tab has built its first 20 entries, so the comparisons below count later
  // builds alone.
  const int before = tab.entryBuilds();
  model->journal = "typing [[";
  model->referenceIndex = 1;
  // Equal entries in a new snapshot must count as unchanged; otherwise each snapshot would build
  // 20 views again.
  model->receive(ModelHost::snapshotJson({{"notes", notes}}));  // the same entries again
  EXPECT_EQ(tab.entryBuilds(), before);
  notes.push_back({{"id", "new"}, {"text", "new"}, {"at", "x"}});
  model->receive(ModelHost::snapshotJson({{"notes", notes}}));
  // Adding a twenty-first entry builds that one and keeps the 20 views already there.
  EXPECT_EQ(tab.entryBuilds(), before + 1);
}

TEST_F(JournalViews, CaptureFieldMarkerReturnAndUndo) {
  NimbarCaptureField field(*model);
  field.resize(420, 30);
  field.show();
  // Gives the name of the visible button with the small square, or an empty string when there is
  // none. It searches again on each call, so it follows changes in the field.
  auto marker = [&] {
    for (auto* b : field.findChildren<QAbstractButton*>())
      if (b->isVisible() && b->accessibleName().contains("\u25aa")) return b->accessibleName();
    return QString();
  };
  EXPECT_EQ(marker(), "");
  EXPECT_EQ(field.field()->accessibleName(), "Jot down an idea. Press Return to save to Ideas");
  render(field, "capture-idea");
  field.field()->setFocus();
  QTest::keyClicks(field.field(), "idea one");
  QTest::keyClick(field.field(), Qt::Key_Return);
  json sent = host.lastSent();
  EXPECT_EQ(sent["action"], "capture");
  EXPECT_EQ(sent["text"], "idea one");
  EXPECT_FALSE(sent.contains("taskId"));
  // The answer is matched to the capture by its requestId, so the id is copied from the message
  // just sent.
  model->ack(json({{"requestId", sent["requestId"]}, {"entityId", "idea-7"}}).dump());

  // A focus round on a task: the marker, and the capture goes to the task.
  const json timer = {{"id", "r"}, {"title", "x"}, {"status", "running"}, {"mode", "focus"}, {"remainingMs", 60000},
                      {"durationMs", 60000}, {"target", {{"taskId", "t2"}}}};
  // The marker comes from the running focus round and its target, task t2. Without a timer, as
  // above, there is no choice to show.
  model->receive(ModelHost::snapshotJson(
      {{"timer", timer}, {"tasks", json::array({ModelHost::task("t2", {{"title", "Paint"}})})}}));
  EXPECT_EQ(marker(), "\u25aa This task");
  render(field, "capture-task");
  QTest::keyClick(field.field(), Qt::Key_Return);
  sent = host.lastSent();
  EXPECT_EQ(sent["taskId"], "t2");
  model->ack(json({{"requestId", sent["requestId"]}}).dump());
  // Clicking the marker turns the destination back to Ideas while the round keeps running, so the
  // next capture carries no taskId.
  for (auto* b : field.findChildren<QAbstractButton*>())
    if (b->accessibleName() == "\u25aa This task") b->click();
  EXPECT_EQ(marker(), "\u25aa Idea");
  QTest::keyClick(field.field(), Qt::Key_Return);
  sent = host.lastSent();
  EXPECT_FALSE(sent.contains("taskId"));
  // The entityId in this answer is what Undo sends back below: idea-8, from the latest capture,
  // and not idea-7 from the first.
  model->ack(json({{"requestId", sent["requestId"]}, {"entityId", "idea-8"}}).dump());
  for (auto* b : field.findChildren<QAbstractButton*>())
    if (b->isVisibleTo(&field) && b->accessibleName() == "Undo") b->click();
  sent = host.lastSent();
  EXPECT_EQ(sent["action"], "undo-capture");
  EXPECT_EQ(sent["entityId"], "idea-8");
}

}  // namespace
}  // namespace nimbar

#include "journal_views_ui_test.moc"
