/*
 * Holds one shared set of links and version texts and builds the About page's texts and URLs. The
 * set starts from build-time macros, each with a default here, and setNimbarSettingsLinks replaces
 * it as a whole. The builders take links or texts as arguments instead of reading the shared set;
 * beyond those, they depend at most on the current language and the system's name.
 */
#include "settings/settings_links.h"

#include "core/language.h"

#include <QSysInfo>

#ifndef NIMBAR_ABOUT_VERSION
#define NIMBAR_ABOUT_VERSION ""
#endif
#ifndef NIMBAR_ABOUT_BUILD
#define NIMBAR_ABOUT_BUILD ""
#endif
#ifndef NIMBAR_WEBSITE_URL
#define NIMBAR_WEBSITE_URL "https://nimbar.zarn.app"
#endif
#ifndef NIMBAR_COMPANION_SITE_URL
#define NIMBAR_COMPANION_SITE_URL "https://fenwa.zarn.app"
#endif
#ifndef NIMBAR_SUPPORT_EMAIL
#define NIMBAR_SUPPORT_EMAIL "support@zarn.app"
#endif
#ifndef NIMBAR_DISCORD_URL
#define NIMBAR_DISCORD_URL "https://discord.gg/zarn"
#endif
#ifndef NIMBAR_FENWA_DOWNLOAD_URL
#define NIMBAR_FENWA_DOWNLOAD_URL "https://fenwa.zarn.app/download"
#endif

namespace nimbar {
namespace {

// Filled on the first call. Setting assigns into this same object, so a reference obtained earlier
// from nimbarSettingsLinks shows the new values too.
NimbarSettingsLinks& slot() {
  static NimbarSettingsLinks links{NIMBAR_ABOUT_VERSION,      NIMBAR_ABOUT_BUILD,
                                   NIMBAR_WEBSITE_URL,        NIMBAR_COMPANION_SITE_URL,
                                   NIMBAR_SUPPORT_EMAIL,      QUrl(NIMBAR_DISCORD_URL),
                                   QUrl(NIMBAR_FENWA_DOWNLOAD_URL)};
  return links;
}

QString systemName() { return QSysInfo::prettyProductName(); }

}  // namespace

const NimbarSettingsLinks& nimbarSettingsLinks() { return slot(); }
void setNimbarSettingsLinks(const NimbarSettingsLinks& links) { slot() = links; }

QString nimbarAboutVersionText(const QString& version, const QString& build) {
  // A build equal to the version adds nothing: 1.4.0 with build 1.4.0 stays 1.4.0.
  if (build.isEmpty() || build == version) return version;
  return nimbarEnglish() ? version + " (" + build + ")" : version + "（" + build + "）";
}

QString nimbarAboutCopyText(const QString& versionText) {
  return "Zarn Nimbar " + versionText + " · " + systemName();
}

QUrl nimbarAboutPage(const NimbarSettingsLinks& links, const QString& path) {
  // The path is appended as it is, so it has to begin with a slash.
  return QUrl(links.companionSite + (nimbarEnglish() ? "/en" : "") + path);
}

QUrl nimbarAboutWebsite(const NimbarSettingsLinks& links) {
  return QUrl(links.website + (nimbarEnglish() ? "/" : "/zh"));
}

QUrl nimbarAboutFeedback(const NimbarSettingsLinks& links, const QString& versionText) {
  const QString subject = "Zarn Nimbar " + versionText + " · " + systemName();
  // Spaces and the middle dot have to be percent-encoded first, as fromEncoded expects an encoded
  // URL.
  QByteArray encoded = QUrl::toPercentEncoding(subject);
  if (encoded.isEmpty()) encoded = "Zarn%20Nimbar";
  return QUrl::fromEncoded("mailto:" + links.email.toUtf8() + "?subject=" + encoded);
}

}  // namespace nimbar
