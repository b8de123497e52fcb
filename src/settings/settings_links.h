#pragma once

#include <QString>
#include <QUrl>

namespace nimbar {

// The addresses and version texts of the About page and the companion rows;
// the program's come from build settings, tests pass their own.
struct NimbarSettingsLinks {
  QString version;        // the short version, "" when unknown
  QString build;          // the build number, "" when unknown
  QString website;        // the product's site, no trailing slash
  QString companionSite;  // the companion's site (legal pages), no trailing slash
  QString email;          // the support address
  QUrl discord;           // the community invitation
  QUrl fenwaDownload;     // the companion's download page
};

const NimbarSettingsLinks& nimbarSettingsLinks();
void setNimbarSettingsLinks(const NimbarSettingsLinks& links);

// "1.4.0", or with a differing build "1.4.0 (212)" / "1.4.0（212）".
QString nimbarAboutVersionText(const QString& version, const QString& build);
// What "copy version info" puts on the clipboard.
QString nimbarAboutCopyText(const QString& versionText);
// The companion site's page at `path`, under "/en" for English.
QUrl nimbarAboutPage(const NimbarSettingsLinks& links, const QString& path);
// The product site: "/" for English, "/zh" for Chinese.
QUrl nimbarAboutWebsite(const NimbarSettingsLinks& links);
// A mail to support whose subject names the version and the system.
QUrl nimbarAboutFeedback(const NimbarSettingsLinks& links, const QString& versionText);

}  // namespace nimbar
