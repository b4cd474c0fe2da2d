#include "dialogs/QtPlugins.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QResource>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Qt's own paths, as it knows them while no application object exists (it
// looks for a qt.conf beside the program only once one does), as the text of
// a qt.conf file. Values are quoted: a comma would otherwise make a list.
QByteArray OwnQtConfText() {
  static const std::pair<const char*, QLibraryInfo::LibraryPath> Paths[] = {
      {"Prefix", QLibraryInfo::PrefixPath},
      {"Documentation", QLibraryInfo::DocumentationPath},
      {"Headers", QLibraryInfo::HeadersPath},
      {"Libraries", QLibraryInfo::LibrariesPath},
      {"LibraryExecutables", QLibraryInfo::LibraryExecutablesPath},
      {"Binaries", QLibraryInfo::BinariesPath},
      {"Plugins", QLibraryInfo::PluginsPath},
      {"QmlImports", QLibraryInfo::QmlImportsPath},
      {"ArchData", QLibraryInfo::ArchDataPath},
      {"Data", QLibraryInfo::DataPath},
      {"Translations", QLibraryInfo::TranslationsPath},
      {"Examples", QLibraryInfo::ExamplesPath},
      {"Tests", QLibraryInfo::TestsPath},
      {"Settings", QLibraryInfo::SettingsPath},
  };
  QByteArray text = "[Paths]\n";
  for (const auto& [key, path] : Paths) {
    QByteArray value = QLibraryInfo::path(path).toUtf8();
    value.replace('\\', "\\\\").replace('"', "\\\"");
    text += QByteArray(key) + "=\"" + value + "\"\n";
  }
  return text;
}

void Put(std::string& bytes, uint32_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// A resource holding one file named qt.conf, in the binary form the resource
// compiler writes (format 1): a header, the file's bytes, its name, and the
// tree of a root folder with the file in it.
std::string QtConfResource(const QByteArray& text) {
  constexpr uint32_t HeaderSize = 20;
  const uint32_t dataSize = 4 + static_cast<uint32_t>(text.size());
  const uint32_t namesAt = HeaderSize + dataSize;
  const QString name = QStringLiteral("qt.conf");
  const uint32_t namesSize = 2 + 4 + 2 * static_cast<uint32_t>(name.size());
  const uint32_t treeAt = namesAt + namesSize;
  std::string bytes = "qres";
  Put(bytes, 1, 4);  // format
  Put(bytes, treeAt, 4);
  Put(bytes, HeaderSize, 4);
  Put(bytes, namesAt, 4);
  Put(bytes, static_cast<uint32_t>(text.size()), 4);
  bytes.append(text.constData(), static_cast<size_t>(text.size()));
  // The name: its length, the hash the lookup compares first, its UTF-16
  // characters.
  uint32_t hash = 0;
  for (QChar c : name) {
    hash = (hash << 4) + c.unicode();
    hash ^= (hash & 0xF0000000) >> 23;
    hash &= 0x0FFFFFFF;
  }
  Put(bytes, static_cast<uint32_t>(name.size()), 2);
  Put(bytes, hash, 4);
  for (QChar c : name) Put(bytes, c.unicode(), 2);
  // The root folder: no name, flag "folder", one child, node 1.
  Put(bytes, 0, 4);
  Put(bytes, 2, 2);
  Put(bytes, 1, 4);
  Put(bytes, 1, 4);
  // The file: its name, no flags (not compressed), any territory, language
  // C, its bytes at the start of the data.
  Put(bytes, 0, 4);
  Put(bytes, 0, 2);
  Put(bytes, 0, 2);
  Put(bytes, 1, 2);
  Put(bytes, 0, 4);
  return bytes;
}

// Qt reads a built-in ":/qt/etc/qt.conf" before it looks beside the program:
// this one holds Qt's own paths.
void BuildInOwnQtConf() {
  static std::string resource;  // Qt reads it for the process's life
  if (!resource.empty()) return;
  resource = QtConfResource(OwnQtConfText());
  QResource::registerResource(reinterpret_cast<const uchar*>(resource.data()), QStringLiteral("/qt/etc"));
}

// A folder the environment names, when it is absolute: a relative one would
// lie below the working folder.
bool AbsoluteFolder(const QString& folder) { return !folder.isEmpty() && QDir::isAbsolutePath(folder); }

}  // namespace

QStringList OwnPluginFolders() {
  QStringList folders;
  const auto add = [&folders](const QString& folder) {
    const QString canonical = QDir(folder).canonicalPath();
    if (!canonical.isEmpty() && !folders.contains(canonical)) folders.append(canonical);
  };
  for (const QString& folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
    if (AbsoluteFolder(folder)) add(folder);
  // Where Qt looks for the platform plugins first; it also takes it as a
  // plugin folder.
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (AbsoluteFolder(platforms)) add(platforms);
  add(QLibraryInfo::path(QLibraryInfo::PluginsPath));
  return folders;
}

TEnvironmentFor::TEnvironmentFor(const char* name, const char* value) : Name(name) {
  if (const char* given = std::getenv(name)) Given = given;
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

TEnvironmentFor::~TEnvironmentFor() {
  if (Given)
    ::setenv(Name, Given->c_str(), 1);
  else
    ::unsetenv(Name);
}

std::unique_ptr<QApplication> CreateApplicationWithOwnPlugins(int& argc, char** argv) {
  // Asked first: once the built-in qt.conf is there Qt reads only that.
  const QStringList folders = OwnPluginFolders();
  BuildInOwnQtConf();
  std::unique_ptr<QApplication> application;
  {
    // Making the application object, Qt adds the program's folder to the
    // plugin folders and loads the platform's plugins. Of a list set earlier
    // it keeps what it held then, less what had been taken out of Qt's own
    // list of that moment: so that list is made while QT_PLUGIN_PATH names
    // the program's folder alone, which leaves the folder out. Named through
    // an open descriptor, the folder's name may hold any character, even the
    // list separator; Qt follows the name to the folder's own.
    const int programFolder =
        ::open(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toLocal8Bit().constData(),
               O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (programFolder >= 0) {
      const TEnvironmentFor named("QT_PLUGIN_PATH", ("/proc/self/fd/" + std::to_string(programFolder)).c_str());
      QCoreApplication::setLibraryPaths(folders);
      ::close(programFolder);
    } else {
      QCoreApplication::setLibraryPaths(folders);
    }
    // Meanwhile Qt sees neither QT_PLUGIN_PATH, whose folders the list
    // already holds, nor a relative platform plugin folder.
    const TEnvironmentFor noPluginPath("QT_PLUGIN_PATH", nullptr);
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    std::optional<TEnvironmentFor> noRelativePlatforms;
    if (!platforms.isEmpty() && !AbsoluteFolder(platforms)) noRelativePlatforms.emplace("QT_QPA_PLATFORM_PLUGIN_PATH", nullptr);
    application = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setLibraryPaths(folders);
  return application;
}
