#include "NetDirIni.h"

#include <QDir>
#include <QSettings>

namespace netdir {

namespace {
QString iniPath(const QString& programDir) { return QDir(programDir).filePath(QString::fromLatin1(kIniFileName)); }
}  // namespace

QString ReadNetDir(const QString& programDir) {
    QSettings ini(iniPath(programDir), QSettings::IniFormat);
    return ini.value(QStringLiteral("Options/NetDir")).toString();
}

bool WriteNetDir(const QString& programDir, const QString& directory, QString* error) {
    QSettings ini(iniPath(programDir), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Options/NetDir"), directory);
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        if (error) *error = QStringLiteral("Could not write %1.").arg(iniPath(programDir));
        return false;
    }
    return true;
}

}  // namespace netdir
