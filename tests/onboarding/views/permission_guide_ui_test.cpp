// The permission guide's window: its controls named by their texts, the
// emphasised names, the granted line, and a PNG for a person to look at.
#include "core/language.h"
#include "onboarding/permissions/permission_guide.h"
#include "onboarding/views/permission_guide_window.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

void save(QWidget& w, const char* name) {
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 236, 240));
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_TRUE(image.save(folder + "/" + name + ".png"));
}

TEST(PermissionGuideWindow, ShowsTheTileArrowLineAndButtons) {
  setNimbarEnglish(true);
  const auto texts = nimbarPermissionGuideTexts("accessibility");
  NimbarPermissionGuideWindow plain(PermissionKind::accessibility, texts, false);
  EXPECT_EQ(plain.size(), QSize(537, 112));
  std::vector<QString> names;
  for (auto* b : plain.findChildren<QAbstractButton*>()) names.push_back(b->accessibleName());
  EXPECT_EQ(names, std::vector<QString>{"Back"}) << "no Done button for a kind the system can check";
  const QString html = plain.titleLabel()->text();
  EXPECT_EQ(html.count("font-weight: 500"), 2) << html.toStdString();
  save(plain, "permission-guide");

  NimbarPermissionGuideWindow audio(PermissionKind::systemAudio, texts, true);
  bool done = false;
  for (auto* b : audio.findChildren<QAbstractButton*>()) done |= b->accessibleName() == "Done";
  EXPECT_TRUE(done);
  audio.resize(380, 112);
  audio.showGranted();
  EXPECT_FALSE(audio.arrowShown());
  EXPECT_TRUE(audio.titleLabel()->text().contains("Accessibility</span> allowed"));
  save(audio, "permission-guide-granted-narrow");
}

}  // namespace
