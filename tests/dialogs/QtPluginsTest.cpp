// The application object as both programs make it: Qt's own paths built in,
// plugins only from Qt's own folder and the absolute folders the environment
// names. Each case runs in a process of its own (one application object).
#include "dialogs/QtPlugins.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <filesystem>
#include <map>

#include "tests/platform/TempFolder.h"

namespace {

QString Canonical(const std::string& folder) { return QDir(QString::fromStdString(folder)).canonicalPath(); }

TEST(QtPlugins, OnlyAbsoluteFoldersOfTheEnvironmentAndQtsOwn) {
  TTempFolder dir;
  for (const char* name : {"a", "b", "platforms"}) std::filesystem::create_directory(dir / name);
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const QString own = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath();
  struct Row {
    std::string pluginPath, platformPath;
    QStringList folders;
  };
  const std::vector<Row> rows = {
      {"", "", {own}},
      {dir / "a" + ":a:" + dir / "missing" + "::" + dir / "b/", "", {Canonical(dir / "a"), Canonical(dir / "b"), own}},
      {"b", "platforms", {own}},
      {dir / "a", dir / "platforms", {Canonical(dir / "a"), Canonical(dir / "platforms"), own}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pluginPath + " | " + row.platformPath);
    ::setenv("QT_PLUGIN_PATH", row.pluginPath.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM_PLUGIN_PATH", row.platformPath.c_str(), 1);
    EXPECT_EQ(OwnPluginFolders(), row.folders);
  }
  ::unsetenv("QT_PLUGIN_PATH");
  ::unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  std::filesystem::current_path(working);
}

// Every path Qt knows stays Qt's own once the application object exists
// (beside this test program lies no qt.conf, but Qt would look there now),
// and the plugin folders are Qt's own alone: not the test program's folder.
TEST(QtPlugins, TheApplicationKeepsQtsOwnPathsAndPluginFolder) {
  const QLibraryInfo::LibraryPath paths[] = {
      QLibraryInfo::PrefixPath,       QLibraryInfo::DocumentationPath, QLibraryInfo::HeadersPath,
      QLibraryInfo::LibrariesPath,    QLibraryInfo::LibraryExecutablesPath, QLibraryInfo::BinariesPath,
      QLibraryInfo::PluginsPath,      QLibraryInfo::QmlImportsPath,   QLibraryInfo::ArchDataPath,
      QLibraryInfo::DataPath,         QLibraryInfo::TranslationsPath, QLibraryInfo::ExamplesPath,
      QLibraryInfo::TestsPath,        QLibraryInfo::SettingsPath};
  std::map<int, QString> before;
  for (QLibraryInfo::LibraryPath p : paths) before[p] = QLibraryInfo::path(p);
  ::unsetenv("QT_PLUGIN_PATH");
  static int argc = 1;
  static char name[] = "quorvane-test";
  static char* argv[] = {name, nullptr};
  const std::unique_ptr<QApplication> application = CreateApplicationWithOwnPlugins(argc, argv);
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/etc/qt.conf")));
  for (QLibraryInfo::LibraryPath p : paths) EXPECT_EQ(QLibraryInfo::path(p), before[p]) << p;
  EXPECT_EQ(QCoreApplication::libraryPaths(), QStringList{QDir(before[QLibraryInfo::PluginsPath]).canonicalPath()});
  EXPECT_FALSE(QCoreApplication::libraryPaths().contains(QCoreApplication::applicationDirPath()));
}

}  // namespace
