#include "NetDirIni.h"

#include <QDir>

#include "tables/IniFile.h"

namespace netdir {

namespace {
QString iniPath(const QString& programDir) {
    return QDir(programDir).filePath(QString::fromLatin1(kIniFileName));
}
}  // namespace

QString ReadNetDir(const QString& programDir) {
    return tables::IniFile::load(iniPath(programDir)).value(QStringLiteral("Options"), QStringLiteral("NetDir"));
}

bool WriteNetDir(const QString& programDir, const QString& directory, QString* error) {
    tables::IniFile ini = tables::IniFile::load(iniPath(programDir));
    if (!ini.error().isEmpty()) {
        if (error)
            *error = ini.error();
        return false;
    }
    if (!ini.setValue(QStringLiteral("Options"), QStringLiteral("NetDir"), directory)) {
        if (error)
            *error = QStringLiteral("A directory name cannot hold a line break.");
        return false;
    }
    return ini.save(iniPath(programDir), error);
}

}  // namespace netdir
