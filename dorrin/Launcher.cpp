#include "Launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace dorrin {

namespace {

// A program by its content: an ELF executable, or a script naming its interpreter on its first line.
bool isProgramByContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

// A document by its name: the name's type is one the desktop knows and it is not a kind of program
// (a shell, Python or Perl script, an executable, a library). A name without a known type is not.
bool isDocumentByName(const QFileInfo& file) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    for (const char* program : {"application/x-executable", "application/x-sharedlib"})
        if (type.inherits(QLatin1String(program)))
            return false;
    return true;
}

}  // namespace

bool isProgram(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable() && isProgramByContent(file.absoluteFilePath()) &&
           !isDocumentByName(file);
}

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
    if (isProgram(item))
        return start(file.absoluteFilePath(), {});
    // A file whose name starts with "-" must not read as one of xdg-open's options.
    if (item.startsWith(QLatin1Char('-')) && file.exists())
        return start(QStringLiteral("xdg-open"), {file.absoluteFilePath()});
    return start(QStringLiteral("xdg-open"), {item});
}

}  // namespace dorrin
