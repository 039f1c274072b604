#include "Getnetdr.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "common/Utilities.h"
#include "tables/IniFile.h"
#include "ui/MessageBoxes.h"

namespace startup {

namespace {
const QString kNotSet = QStringLiteral("xx");
}

NetDirPrompt DefaultNetDirPrompt() {
    NetDirPrompt prompt;
    prompt.askYesNo = [](const QString& question) {
        ui::MessageBoxRequest request;
        request.kind = ui::BoxKind::Information;
        request.buttons = ui::BoxButtons::YesNo;
        request.caption = ui::boxCaption();
        request.text = question;
        return ui::messageBoxService().showBox(request) == ui::BoxAnswer::Yes;
    };
    // An argument vector, never a shell line: the path may hold spaces.
    prompt.startDetached = [](const QString& program) { QProcess::startDetached(program, QStringList()); };
    return prompt;
}

bool CheckNetDir(const QString& programDir, QString& directory, const NetDirPrompt& prompt) {
    directory = tables::IniFile::load(QDir(programDir).filePath(QStringLiteral("NETDIR.INI")))
                    .value(QStringLiteral("Options"), QStringLiteral("NetDir"), kNotSet);
    if (!directory.isEmpty() && directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    if (directory == kNotSet || IsBlank(directory)) {
        const bool run = prompt.askYesNo(QStringLiteral(
            "The shared network control directory has not been initialized.  Do you wish to run the NETDIR "
            "command now?"));
        if (run)
            prompt.startDetached(QDir(programDir).filePath(QStringLiteral("netdir")));
        return false;
    }
    return true;
}

bool CheckNetDir(QString& directory) {
    return CheckNetDir(QCoreApplication::applicationDirPath(), directory, DefaultNetDirPrompt());
}

}  // namespace startup
