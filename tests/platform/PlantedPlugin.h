// A Qt plugin as another local user could plant it: when it is loaded it
// writes a file named as its own with ".loaded" added. The kind (the
// interface Qt looks it up by) is chosen when it is built; its keys
// (PlantedPlugin.json) are the names the tests make Qt look for.
#pragma once

#include <QObject>

class TPlantedPlugin : public QObject {
  Q_OBJECT
#if defined(PLANTED_THEME)
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "PlantedPlugin.json")
#elif defined(PLANTED_IMAGE)
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "PlantedPlugin.json")
#else
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "PlantedPlugin.json")
#endif
};
