#include "platform/Shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {

std::function<bool(const std::string&)> Hook;

bool Open(const QUrl& url) {
  if (Hook) return Hook(url.toString(QUrl::FullyEncoded).toStdString());
  return QDesktopServices::openUrl(url);
}

}  // namespace

bool OpenLocalPath(const std::string& path) {
  return Open(QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))));
}

bool OpenUrl(const std::string& url) {
  return Open(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
}

void SetShellHook(std::function<bool(const std::string& url)> hook) { Hook = std::move(hook); }
