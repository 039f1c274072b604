/*
 * Reads and writes the NetDir value of the Options section of an INI file through tables::IniFile.
 */
#include "NetDirIni.h"

#include <QDir>
#include <QFileInfo>

#include "tables/IniFile.h"

namespace netdir {

QString ReadNetDir(const QString& iniPath) {
    return tables::IniFile::load(iniPath).value(QStringLiteral("Options"), QStringLiteral("NetDir"));
}

// Stops with false at the first failing step: a load error, a value that setValue refuses, or a
// folder that cannot be made. The message goes to *error only when error is non-null. Otherwise it
// returns the result of save.
bool WriteNetDir(const QString& iniPath, const QString& directory, QString* error) {
    tables::IniFile ini = tables::IniFile::load(iniPath);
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
    // The INI file's folder is made first, so the file can be saved to a location that does not
    // exist yet.
    const QString folder = QFileInfo(iniPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("The directory %1 cannot be created.").arg(folder);
        return false;
    }
    return ini.save(iniPath, error);
}

}  // namespace netdir
