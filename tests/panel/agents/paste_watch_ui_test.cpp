// Ctrl+V in the composer: pictures on the clipboard become chips (a bitmap
// is written as a private PNG first), anything else pastes as usual.
#include "agents/session/session_drafts.h"
#include "composer_fixture.h"
#include "panel/agents/composer_field.h"
#include "panel/agents/paste_watch.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Counts the V key presses that reach a widget.
class KeyCounter : public QObject {
 public:
  int presses = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_V) ++presses;
    return false;
  }
};

class PasteWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    composer = &fixture.open();
    composer->field()->installEventFilter(&counter);
  }
  void press(Qt::KeyboardModifiers modifiers = Qt::ControlModifier, quint32 native = 0) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_V, modifiers, 0, 0, native, "v");
    QApplication::sendEvent(composer->field(), &event);
  }
  void clip(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
  fs::path pasteFolder() const { return fixture.home / "run/zarn-nimbar/paste"; }

  test::ComposerFixture fixture;
  AgentSessionComposer* composer = nullptr;
  KeyCounter counter;
};

TEST_F(PasteWatch, AClipboardPictureBecomesAChipAndAPrivatePng) {
  auto* data = new QMimeData;
  data->setImageData(test::solidPicture(40, 30, Qt::red));
  clip(data);
  press();
  ASSERT_EQ(composer->images().size(), 1u);
  EXPECT_EQ(counter.presses, 0);  // the field got nothing
  EXPECT_EQ(composer->field()->text(), "");
  const fs::path file = composer->images().front();
  EXPECT_EQ(file.parent_path(), pasteFolder());
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("paste-[0-9A-F]{8}\\.png")));
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(composer->chips()->chips().size(), 1u);
  EXPECT_EQ(composer->chips()->chips().front()->accessibleName(), "Remove this image");
  EXPECT_EQ(agentSavedDraft("s1").images, composer->images());

  // Pressing the chip takes the picture off again (the file stays).
  composer->chips()->chips().front()->click();
  EXPECT_TRUE(composer->images().empty());
  EXPECT_FALSE(agentDrafts().count("s1"));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(PasteWatch, OtherKeysAndModifiersAreNeverCaught) {
  auto* data = new QMimeData;
  data->setImageData(test::solidPicture(4, 4, Qt::blue));
  clip(data);
  struct Case {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    quint32 native;
  };
  const Case cases[] = {
      {"Ctrl+Shift+V", Qt::ControlModifier | Qt::ShiftModifier, 0},
      {"Ctrl+Alt+V", Qt::ControlModifier | Qt::AltModifier, 0},
      {"Ctrl+Super+V", Qt::ControlModifier | Qt::MetaModifier, 0},
      {"Ctrl+V with Caps Lock on", Qt::ControlModifier, 1u << 1},
      {"V alone", Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    const int before = counter.presses;
    press(c.modifiers, c.native);
    EXPECT_EQ(counter.presses, before + 1) << c.name;
    EXPECT_TRUE(composer->images().empty()) << c.name;
  }
  EXPECT_TRUE(agentPasteKey(Qt::Key_V, Qt::ControlModifier, 0x10));  // Num Lock does not matter
  EXPECT_FALSE(agentPasteKey(Qt::Key_C, Qt::ControlModifier, 0));

  // Without the keyboard in the composer the key goes on as well.
  composer->field()->clearFocus();
  ASSERT_FALSE(composer->composerFocused());
  press();
  EXPECT_TRUE(composer->images().empty());
}

TEST_F(PasteWatch, TextPastesAsText) {
  auto* data = new QMimeData;
  data->setText("some words");
  clip(data);
  press();
  EXPECT_TRUE(composer->images().empty());
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(composer->field()->text(), "some words");
  EXPECT_EQ(composer->draft(), "some words");
}

TEST_F(PasteWatch, PictureFilesAttachInOrderAndOnlyOnce) {
  const auto a = (fixture.home / "a.png").string(), b = (fixture.home / "b.JPG").string();
  test::solidPicture(8, 8, Qt::green).save(QString::fromStdString(a));
  test::solidPicture(8, 8, Qt::yellow).save(QString::fromStdString(b), "JPG");
  const auto files = [&] {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(b)),
                   QUrl::fromLocalFile(QString::fromStdString((fixture.home / "notes.pdf").string())),
                   QUrl::fromLocalFile(QString::fromStdString(a))});
    data->setText("b.JPG notes.pdf a.png");
    return data;
  };
  clip(files());
  press();
  EXPECT_EQ(composer->images(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(composer->chips()->chips().size(), 2u);
  // The same files again: nothing new, and the key is still swallowed.
  clip(files());
  press();
  EXPECT_EQ(composer->images().size(), 2u);
  EXPECT_EQ(counter.presses, 0);
  EXPECT_EQ(composer->field()->text(), "");
  EXPECT_FALSE(fs::exists(pasteFolder()));  // files are used where they are
}

TEST_F(PasteWatch, DraftAndPicturesComeBackWhenTheSessionOpensAgain) {
  composer->attachImages({"/pics/a.png"});
  QTest::keyClicks(composer->field(), "half a thought");
  fixture.close();
  EXPECT_EQ(agentSavedDraft("s1").text, "half a thought");

  // Another session's composer in between does not disturb it.
  auto other = fixture.session;
  other.id = "s2";
  AgentSessionComposer second(fixture.model, other);
  EXPECT_EQ(second.draft(), "");

  composer = &fixture.open(false);
  EXPECT_EQ(composer->draft(), "half a thought");
  EXPECT_EQ(composer->field()->text(), "half a thought");
  EXPECT_EQ(composer->images(), std::vector<std::string>{"/pics/a.png"});
  EXPECT_EQ(composer->chips()->chips().size(), 1u);
  // The tab's height estimate reads the saved draft.
  ASSERT_TRUE(fixture.model.agentListLinks.draftText);
  EXPECT_EQ(fixture.model.agentListLinks.draftText("s1"), "half a thought");

  // A single space stays saved; forgetting the session drops it.
  composer->setDraft(" ");
  composer->removeImage("/pics/a.png");
  EXPECT_EQ(agentSavedDraft("s1").text, " ");
  fixture.model.forgetAgent("s1");
  EXPECT_FALSE(agentDrafts().count("s1"));
}

}  // namespace
}  // namespace nimbar
