/*
 * Sends local paths and URLs to the desktop through Qt, or, while a hook is set, to the hook,
 * which gets the fully encoded URL and alone decides the result.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace {

std::function<bool(const std::string&)> Hook;

bool Open(const QUrl& url) {
  if (Hook) return Hook(url.toString(QUrl::FullyEncoded).toStdString());
  return QDesktopServices::openUrl(url);
}

// Qt hands local files to xdg-open, the desktop's own way of opening them.
std::string WhyNotOpened() {
  // The reason depends only on whether xdg-open is found on the search path, not on anything the
  // failed call reported.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
    return "no program to open it was found (xdg-open is not installed)";
  return "xdg-open could not be started";
}

}  // namespace

bool OpenLocalPath(const std::string& path, std::string* why) {
  if (Open(QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))))) return true;
  if (why) *why = WhyNotOpened();
  return false;
}

bool OpenUrl(const std::string& url) {
  return Open(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
}

void SetShellHook(std::function<bool(const std::string& url)> hook) { Hook = std::move(hook); }
