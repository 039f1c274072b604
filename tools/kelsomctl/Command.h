#pragma once
// One command of kelsomctl ("users add", "sweep", ...) and its registration. Each command lives in a
// file of its own under commands/ and registers itself there with a CommandRegistration object; the
// program finds it by its words. A new command is one new file: nothing else lists the commands.
//
//     namespace {
//     int run(ctl::Invocation& call) { ... return ctl::kDone; }
//     const ctl::CommandRegistration registration({
//         .words = {"users", "list"},
//         .summary = "The list of users: Who, full name, supervisor.",
//         .run = run,
//     });
//     }  // namespace

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ctl {

class Invocation;

// Every member has a default, so that a registration names only what its command has.
struct Command {
    QStringList words{};                    // what is typed after kelsomctl: {"users", "add"} or {"sweep"}
    QStringList arguments{};                // the positional arguments, by name: {"ID"}
    QString summary{};                      // one line, for the program's --help
    QString description{};                  // more for the command's own --help (may be empty)
    QList<QCommandLineOption> options{};    // the command's own options, besides the global ones
    std::function<int(Invocation&)> run{};  // does the work; returns an ExitCode or throws (ExitCode.h)

    QString name() const { return words.join(QLatin1Char(' ')); }
};

// Every registered command, in the order of registration.
const QList<Command>& registeredCommands();

class CommandRegistration {
public:
    explicit CommandRegistration(Command command);
};

}  // namespace ctl
