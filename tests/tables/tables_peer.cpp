// A second process for the engine's sharing tests: opens one table as another workstation would and
// keeps it until its standard input closes (or a line "quit" arrives), or after --seconds.
//   tables_peer --config FILE --netdir DIR --table NAME [--mode shared|exclusive|edit] [--key VALUE]
//               [--password P]... [--user ID] [--seconds N]
// Mode edit finds the record of key VALUE and keeps it in edit state; the lines "post FIELD VALUE"
// and "cancel" end the edit. Prints "ready" once the table is held, "error: <message>" on failure.

#include <poll.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

#include "tables/EngineError.h"
#include "tables/Session.h"
#include "tables/Table.h"

namespace {
void say(const std::string& text) {
    std::cout << text << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tables_peer"));
    QString config, netDir, tableName, mode = QStringLiteral("shared"), key, user;
    QStringList passwords;
    int seconds = 60;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == "--config")
            config = value;
        else if (name == "--netdir")
            netDir = value;
        else if (name == "--table")
            tableName = value;
        else if (name == "--mode")
            mode = value;
        else if (name == "--key")
            key = value;
        else if (name == "--password")
            passwords << value;
        else if (name == "--user")
            user = value;
        else if (name == "--seconds")
            seconds = value.toInt();
    }
    tables::Session session;
    session.SetConfigFile(config);
    session.SetNetFileDir(netDir);
    session.SetIdentity(QStringLiteral("tables_peer"), user);
    for (const QString& password : passwords) session.AddPassword(password);
    tables::Table table(QStringLiteral("QUILLDB"), tableName, QString(), session);
    try {
        table.SetExclusive(mode == "exclusive");
        table.Open();
        if (mode == "edit") {
            if (!table.FindKey({key})) {
                say("error: no record " + key.toStdString());
                return 1;
            }
            table.Edit();
        }
    } catch (const tables::EngineError& e) {
        say("error: " + e.message().toStdString());
        return 1;
    }
    say("ready");
    std::string line;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (int waited = 0; waited < seconds * 10;) {
        const int ready = ::poll(&input, 1, 100);
        if (ready == 0) {
            ++waited;
            continue;
        }
        if (!std::getline(std::cin, line) || line == "quit")
            break;
        try {
            const QStringList words = QString::fromStdString(line).split(' ');
            if (words.value(0) == "post" && words.size() >= 3) {
                table.FieldByName(words[1]).SetAsString(words.mid(2).join(' '));
                table.Post();
                say("posted");
            } else if (words.value(0) == "cancel") {
                table.Cancel();
                say("cancelled");
            }
        } catch (const tables::EngineError& e) {
            say("error: " + e.message().toStdString());
        }
    }
    return 0;
}
