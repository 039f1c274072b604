#include "Launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace dorrin {

bool startDetachedQuietly(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Dorrin prints nothing, and neither does what it starts on Dorrin's behalf.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool openItem(const QString& item, const Starter& start) {
    if (item.isEmpty())
        return false;
    const QFileInfo file(item);
    if (file.isFile() && file.isExecutable())
        return start(file.absoluteFilePath(), {});
    // A file whose name starts with "-" must not read as one of xdg-open's options.
    if (item.startsWith(QLatin1Char('-')) && file.exists())
        return start(QStringLiteral("xdg-open"), {file.absoluteFilePath()});
    return start(QStringLiteral("xdg-open"), {item});
}

}  // namespace dorrin
