#include "Getnetdr.h"

#include <QDir>
#include <QSettings>

#include "common/Utilities.h"

namespace startup {

namespace {
const QString kNotSet = QStringLiteral("xx");
}

bool CheckNetDir(const QString& programDir, QString& directory, const NetDirPrompt& prompt) {
    QSettings ini(QDir(programDir).filePath(QStringLiteral("NETDIR.INI")), QSettings::IniFormat);
    // An INI value holding a comma reads back as a list: join it again, the path is one text.
    const QVariant value = ini.value(QStringLiteral("Options/NetDir"), kNotSet);
    directory = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    if (!directory.isEmpty() && directory.endsWith(QLatin1Char('/'))) directory.chop(1);
    if (directory == kNotSet || IsBlank(directory)) {
        const bool run = prompt.askYesNo(QStringLiteral(
            "The shared network control directory has not been initialized.  Do you wish to run the NETDIR "
            "command now?"));
        if (run) prompt.startDetached(QDir(programDir).filePath(QStringLiteral("netdir")));
        return false;
    }
    return true;
}

}  // namespace startup
