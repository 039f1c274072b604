#include "Program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "common/ErrorText.h"

namespace ctl {

namespace {

const QString kProgram = QStringLiteral("kelsomctl");

QList<QCommandLineOption> globalOptions() {
    return {
        QCommandLineOption(QStringLiteral("program-dir"),
                           QStringLiteral("The installation's program directory, with tables.ini, NETDIR.INI and "
                                          "kelsom-passwords.ini (default: kelsomctl's own directory)."),
                           QStringLiteral("DIR")),
        QCommandLineOption(QStringLiteral("format"),
                           QStringLiteral("Output: text (aligned columns, the default), tsv (tab-separated, a "
                                          "header of field names) or json (one object per record and line)."),
                           QStringLiteral("FORMAT"), QStringLiteral("text")),
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")),
    };
}

// The global options that take a value as the next argument.
bool takesValue(const QString& argument) {
    return argument == QLatin1String("--program-dir") || argument == QLatin1String("--format");
}

// The text in lines of at most 100 characters, each indented.
QString wrapped(const QString& text, int indent) {
    QString result;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > 100) {
            result += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        result += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    return result;
}

QList<Command> sortedCommands() {
    QList<Command> commands = registeredCommands();
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command& a, const Command& b) { return a.words < b.words; });
    return commands;
}

QString programHelp() {
    QString text = QStringLiteral(
        "Usage: kelsomctl [--program-dir DIR] [--format text|tsv|json] COMMAND [options] [arguments]\n\n"
        "Kelsom's tasks from the command line, on the installation whose configuration lies in the program\n"
        "directory. Every change goes through the same checks as in Kelsom's windows and is recorded in the\n"
        "change journal (merge.db) in the same way.\n\nCommands:\n");
    const QList<Command> commands = sortedCommands();
    int width = 0;
    for (const Command& command : commands) width = std::max(width, int(command.name().size()));
    for (const Command& command : commands)
        text += QStringLiteral("  ") + command.name().leftJustified(width + 2) + command.summary + QLatin1Char('\n');
    text += QStringLiteral("\nGlobal options (before or after the command):\n");
    for (const QCommandLineOption& option : globalOptions()) {
        QString names;
        for (const QString& name : option.names())
            names += (names.isEmpty() ? QString() : QStringLiteral(", ")) +
                     (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        if (!option.valueName().isEmpty())
            names += QLatin1Char(' ') + option.valueName();
        text += QStringLiteral("  ") + names + QLatin1Char('\n') + wrapped(option.description(), 6);
    }
    text += QStringLiteral(
        "\nA password is read from standard input (twice, without echo, when it is a terminal), never from\n"
        "an argument.\n\n"
        "Exit codes: 0 done; 1 refused (a check failed, the message on standard error, nothing written);\n"
        "2 bad command line; 3 a table in use or locked by another program or workstation; 4 any other\n"
        "error; 5 done in part (backup: some copies were made, the ones named on standard error failed).\n\n"
        "\"kelsomctl COMMAND --help\" shows a command's options.\n");
    return text;
}

QString commandHelp(const Command& command, const QCommandLineParser& parser) {
    QString usage = QStringLiteral("Usage: kelsomctl %1 [options]").arg(command.name());
    for (const QString& argument : command.arguments) usage += QLatin1Char(' ') + argument;
    // The parser's own text after its usage line: the description, the options and the arguments.
    QString body = parser.helpText();
    body = body.mid(body.indexOf(QLatin1Char('\n')) + 1);
    return usage + QLatin1Char('\n') + body;
}

QString groupHelp(const QString& group) {
    QString text = QStringLiteral("Usage: kelsomctl %1 COMMAND [options] [arguments]\n\nCommands:\n").arg(group);
    for (const Command& command : sortedCommands())
        if (command.words.first() == group)
            text += QStringLiteral("  ") + command.name().leftJustified(18) + command.summary + QLatin1Char('\n');
    return text;
}

struct Found {
    const Command* command = nullptr;
    QStringList rest;  // the arguments without the program's name and the command's words
    QString group;     // the first word, when it names a group but no command of it
};

Found findCommand(const QStringList& arguments, const QList<Command>& commands) {
    Found found;
    const QStringList args = arguments.mid(1);
    int first = 0;
    while (first < args.size() && args[first].startsWith(QLatin1Char('-'))) first += takesValue(args[first]) ? 2 : 1;
    if (first >= args.size()) {
        found.rest = args;
        return found;
    }
    const QString next = first + 1 < args.size() ? args[first + 1] : QString();
    for (const Command& command : commands) {
        if (command.words.first() != args[first])
            continue;
        if (command.words.size() == 1 || command.words.at(1) == next) {
            found.command = &command;
            found.rest = args;
            found.rest.remove(first, command.words.size());
            return found;
        }
        found.group = args[first];
    }
    found.rest = args;
    return found;
}

Format formatOf(const QString& value) {
    if (value == QLatin1String("text"))
        return Format::Text;
    if (value == QLatin1String("tsv"))
        return Format::Tsv;
    if (value == QLatin1String("json"))
        return Format::Json;
    throw BadCommandLine(QStringLiteral("Unknown output format \"%1\": use text, tsv or json.").arg(value));
}

int badCommandLine(QTextStream& err, const QString& message) {
    err << "kelsomctl: " << message << "\nRun \"kelsomctl --help\" for the commands and their options.\n";
    err.flush();
    return kBadCommandLine;
}

}  // namespace

int runProgram(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const QList<Command> commands = sortedCommands();
    const Found found = findCommand(arguments, commands);
    const bool wantsHelp = found.rest.contains(QLatin1String("--help")) || found.rest.contains(QLatin1String("-h"));

    if (!found.command) {
        if (!found.group.isEmpty()) {
            if (wantsHelp) {
                out << groupHelp(found.group);
                return kDone;
            }
            return badCommandLine(err, QStringLiteral("\"%1\" needs one of its commands:\n").arg(found.group) +
                                           groupHelp(found.group).trimmed());
        }
        if (wantsHelp) {
            out << programHelp();
            return kDone;
        }
        QString word;
        for (int i = 0; i < found.rest.size(); i += takesValue(found.rest[i]) ? 2 : 1)
            if (!found.rest[i].startsWith(QLatin1Char('-'))) {
                word = found.rest[i];
                break;
            }
        return badCommandLine(err, word.isEmpty() ? QStringLiteral("No command given.")
                                                  : QStringLiteral("Unknown command \"%1\".").arg(word));
    }

    const Command& command = *found.command;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        command.summary + (command.description.isEmpty() ? QString() : QStringLiteral("\n\n") + command.description));
    parser.addOptions(command.options);
    parser.addOptions(globalOptions());
    for (const QString& argument : command.arguments) parser.addPositionalArgument(argument, QString());
    if (!parser.parse(QStringList{kProgram} + found.rest))
        return badCommandLine(err, command.name() + QStringLiteral(": ") + parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        out << commandHelp(command, parser);
        return kDone;
    }

    try {
        const QStringList positional = parser.positionalArguments();
        const bool countFits = command.lastRepeats ? positional.size() >= command.arguments.size()
                                                   : positional.size() == command.arguments.size();
        if (!countFits) {
            // The arguments given are not repeated: a password typed where it does not belong must
            // not be shown.
            throw BadCommandLine(command.arguments.isEmpty()
                                     ? QStringLiteral("%1 takes no arguments.").arg(command.name())
                                     : QStringLiteral("%1 takes the arguments %2; %3 were given.")
                                           .arg(command.name(), command.arguments.join(QLatin1Char(' ')))
                                           .arg(positional.size()));
        }
        const Format format = formatOf(parser.value(QStringLiteral("format")));
        QString programDir = parser.value(QStringLiteral("program-dir"));
        if (programDir.isEmpty())
            programDir = QCoreApplication::applicationDirPath();
        if (!QFileInfo(programDir).isDir())
            throw BadCommandLine(QStringLiteral("The program directory %1 does not exist.").arg(programDir));
        programDir = QFileInfo(programDir).absoluteFilePath();

        Invocation call(command, parser, programDir, format, out, err);
        const int code = command.run(call);
        out.flush();
        return code;
    } catch (const BadCommandLine& error) {
        return badCommandLine(err, error.message());
    } catch (const Refusal& error) {
        out.flush();
        err << error.message() << '\n';
        err.flush();
        return error.exitCode();
    } catch (const std::exception& error) {
        out.flush();
        err << ErrorText(error) << '\n';
        err.flush();
        return exitCodeOf(error);
    }
}

}  // namespace ctl
