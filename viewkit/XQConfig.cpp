/*
 * Keeps the file name and debug flag it is given; opens no file.
 */
#include "XQConfig.h"

const QString XQConfig::defaultFileName = QStringLiteral("xqconfig.json");

XQConfig::XQConfig(QString configFileName, bool debug, QObject* parent)
    : QObject(parent), m_configFileName(std::move(configFileName)), m_debug(debug) {}
