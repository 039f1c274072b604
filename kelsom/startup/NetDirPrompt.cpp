// The windowed side of the network control directory check: the question as an information box, the
// detached start of netdir, and the check for the running program. The check itself (Getnetdr.cpp)
// shows nothing, so that the command line can run it too.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "Getnetdr.h"
#include "ui/MessageBoxes.h"

namespace startup {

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

bool CheckNetDir(QString& directory) {
    return CheckNetDir(QCoreApplication::applicationDirPath(), directory, DefaultNetDirPrompt());
}

}  // namespace startup
