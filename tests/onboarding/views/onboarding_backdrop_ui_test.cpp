// The backdrop: its 60 fps timer only while shown and without reduce
// motion, and a frame rendered for a person to look at.
#include "onboarding/views/onboarding_backdrop.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

TEST(OnboardingBackdrop, AnimatesOnlyWhileShownWithoutReduceMotion) {
  NimbarOnboardingBackdrop backdrop;
  EXPECT_FALSE(backdrop.animating());
  backdrop.resize(1280, 800);
  backdrop.show();
  EXPECT_TRUE(backdrop.animating());
  backdrop.setReduceMotion(true);
  EXPECT_FALSE(backdrop.animating());
  backdrop.setReduceMotion(false);
  EXPECT_TRUE(backdrop.animating());
  backdrop.hide();
  EXPECT_FALSE(backdrop.animating());
}

TEST(OnboardingBackdrop, AFrameForReview) {
  NimbarOnboardingBackdrop backdrop;
  double now = 0;
  backdrop.setClock([&now] { return now; });
  backdrop.resize(1280, 800);
  QImage image(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
  for (; now < 3; now += 0.05) backdrop.render(&image);
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/backdrop.png"));
}

}  // namespace
