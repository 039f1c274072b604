/*
 * Dispatches a kelsomctl command line. runProgram finds the command's words among the arguments
 * and answers help and version requests. It then parses the rest with a QCommandLineParser built
 * from the command's options plus the global ones. After checking repeated options and the
 * argument count, it picks the output format and program directory, builds an Invocation and runs
 * the command. Exceptions become exit codes: BadCommandLine gives the bad-command-line code with a
 * hint, Refusal gives its own code, and any other std::exception gives the code exitCodeOf picks,
 * each with its message on standard error.
 */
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

// These options are added to every command's parser and listed in the program help; --format
// defaults to text.
QList<QCommandLineOption> globalOptions() {
    return {
        QCommandLineOption(QStringLiteral("program-dir"),
                           QStringLiteral("The installation's program directory, with tables.ini, NETDIR.INI and "
                                          "kelsom-passwords.ini (default: the environment variable "
                                          "KELSOM_PROGRAM_DIR, else kelsomctl's own directory)."),
                           QStringLiteral("DIR")),
        QCommandLineOption(QStringLiteral("format"),
                           QStringLiteral("Output: text (aligned columns, the default), tsv (tab-separated, a "
                                          "header of field names), json (one JSON document: an array of objects, "
                                          "or one object for a single result) or jsonl (one JSON object per "
                                          "record and line). Field names are lowerCamelCase, the same in every "
                                          "command: who, fullName, db, table, ..."),
                           QStringLiteral("FORMAT"), QStringLiteral("text")),
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")),
        QCommandLineOption(QStringLiteral("version"), QStringLiteral("Shows kelsomctl's version.")),
    };
}

// The global options that take a value as the next argument.
bool takesValue(const QString& argument) {
    // Only exact separate words match. "--format=json" starts with '-' and is skipped alone,
    // because its value is part of it.
    return argument == QLatin1String("--program-dir") || argument == QLatin1String("--format");
}

// The text in lines of at most 100 characters, each indented.
QString wrapped(const QString& text, int indent) {
    QString result;
    QString line;
    // Words are split on spaces only. A line breaks when indent, line, one space and the word
    // would pass 100 characters. For example, indent 6, a 90-character line and a 4-character word
    // give 101, so the word starts the next line. A word longer than the room still gets a line of
    // its own.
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
    // Sorting by word lists keeps the commands of one group together. stable_sort keeps
    // registration order among equal words.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command& a, const Command& b) { return a.words < b.words; });
    return commands;
}

QString programHelp() {
    QString text = QStringLiteral(
        "Usage: kelsomctl [--program-dir DIR] [--format text|tsv|json|jsonl] COMMAND [options] [arguments]\n\n"
        "Kelsom's tasks from the command line, on the installation whose configuration lies in the program\n"
        "directory. Every change goes through the same checks as in Kelsom's windows and is recorded in the\n"
        "change journal (merge.db) in the same way.\n\nCommands:\n");
    const QList<Command> commands = sortedCommands();
    int width = 0;
    // Names are padded to the longest name plus two spaces, so every summary starts in the same
    // column.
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
        "User IDs are taken in upper case, as Kelsom's ID boxes take them. Messages go to standard error,\n"
        "each line after \"kelsomctl: \". The program directory is --program-dir, else the environment\n"
        "variable KELSOM_PROGRAM_DIR, else kelsomctl's own directory.\n\n"
        "Exit codes: 0 done; 1 refused (a check failed, the message on standard error, nothing written);\n"
        "2 bad command line; 3 a table in use or locked by another program or workstation; 4 any other\n"
        "error; 5 done in part (backup: some copies were made, the ones named on standard error failed);\n"
        "130 (128 + the signal) replace interrupted by Ctrl+C after storing what it did, move-to-postgres\n"
        "interrupted with nothing stored.\n\n"
        "\"kelsomctl COMMAND --help\" shows a command's options.\n");
    return text;
}

QString commandHelp(const Command& command, const QCommandLineParser& parser) {
    QString usage = QStringLiteral("Usage: kelsomctl %1 [options]").arg(command.name());
    for (const QString& argument : command.arguments) usage += QLatin1Char(' ') + argument;
    // The parser's own text after its usage line: the description, the options and the arguments.
    QString body = parser.helpText();
    // helpText begins with Qt's own usage line, which is dropped up to its first line end in
    // favour of a usage naming the command's words. Without a line end, indexOf gives -1 and
    // mid(0) keeps the whole text.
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

// findCommand's result: a command, or a group word with no matching command, or neither. rest is
// filled on every path for the later parse.
struct Found {
    const Command* command = nullptr;
    QStringList rest;  // the arguments without the program's name and the command's words
    QString group;     // the first word, when it names a group but no command of it
    QString word;      // then the word after it (empty when there is none)
};

Found findCommand(const QStringList& arguments, const QList<Command>& commands) {
    Found found;
    // The program name is dropped, and leading options are skipped with their values. For example,
    // [--format, json, perm, set-all, X] sets first to 2.
    const QStringList args = arguments.mid(1);
    int first = 0;
    while (first < args.size() && args[first].startsWith(QLatin1Char('-'))) first += takesValue(args[first]) ? 2 : 1;
    if (first >= args.size()) {
        found.rest = args;
        return found;
    }
    const QString next = first + 1 < args.size() ? args[first + 1] : QString();
    // A one-word command matches on its word alone; a two-word command also needs the next
    // argument. A first-word match without its second word is kept as group and word, but the
    // search goes on, so a later command can still match.
    for (const Command& command : commands) {
        if (command.words.first() != args[first])
            continue;
        if (command.words.size() == 1 || command.words.at(1) == next) {
            found.command = &command;
            found.rest = args;
            // Only the command's words are removed, so options before and after them stay in rest.
            found.rest.remove(first, command.words.size());
            return found;
        }
        found.group = args[first];
        found.word = next;
    }
    found.rest = args;
    return found;
}

Format formatOf(const QString& value) {
    // Values compare exactly, so "JSON" is refused.
    if (value == QLatin1String("text"))
        return Format::Text;
    if (value == QLatin1String("tsv"))
        return Format::Tsv;
    if (value == QLatin1String("json"))
        return Format::Json;
    if (value == QLatin1String("jsonl"))
        return Format::JsonLines;
    throw BadCommandLine(QStringLiteral("Unknown output format \"%1\": use text, tsv, json or jsonl.").arg(value));
}

// "kelsomctl 1.2" on standard output: the version of the installation's programs.
int showVersion(QTextStream& out) {
    out << kProgram << ' ' << QStringLiteral(KELSOM_VERSION) << '\n';
    out.flush();
    return kDone;
}

int badCommandLine(QTextStream& err, const QString& message) {
    writeMessage(err, message + QStringLiteral("\nRun \"kelsomctl --help\" for the commands and their options."));
    return kBadCommandLine;
}

// A single-valued option given more than once ("--from A --from B") is a mistake, not a choice.
void refuseRepeatedOptions(const QCommandLineParser& parser, const QList<QCommandLineOption>& options) {
    for (const QCommandLineOption& option : options) {
        if (option.valueName().isEmpty())
            continue;
        // The option's last name is used both for the lookup and in the message.
        const QString name = option.names().constLast();
        if (parser.values(name).size() > 1)
            throw BadCommandLine(QStringLiteral("--%1 is given more than once; it takes one value.").arg(name));
    }
}

}  // namespace

int runProgram(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const QList<Command> commands = sortedCommands();
    const Found found = findCommand(arguments, commands);
    // Help is looked for anywhere in the remaining arguments, including after a command's words.
    const bool wantsHelp = found.rest.contains(QLatin1String("--help")) || found.rest.contains(QLatin1String("-h"));

    if (!found.command) {
        // --version without a command prints the version, but help wins when both are given.
        if (found.rest.contains(QLatin1String("--version")) && !wantsHelp)
            return showVersion(out);
        if (!found.group.isEmpty()) {
            if (wantsHelp) {
                out << groupHelp(found.group);
                return kDone;
            }
            // A group followed by nothing, or by an option as in "perm --format json", needs one
            // of its commands. Any other word is an unknown command of the group. The group's
            // command list follows on standard error.
            const QString problem =
                found.word.isEmpty() || found.word.startsWith(QLatin1Char('-'))
                    ? QStringLiteral("'%1' needs one of its commands").arg(found.group)
                    : QStringLiteral("unknown command '%1' for '%2'").arg(found.word, found.group);
            writeMessage(err, problem);
            err << '\n' << groupHelp(found.group);
            err.flush();
            return kBadCommandLine;
        }
        if (wantsHelp) {
            out << programHelp();
            return kDone;
        }
        QString word;
        // The first word that is neither an option nor an option's value is named as the unknown
        // command, so "--format json frob" gives "frob".
        for (int i = 0; i < found.rest.size(); i += takesValue(found.rest[i]) ? 2 : 1)
            if (!found.rest[i].startsWith(QLatin1Char('-'))) {
                word = found.rest[i];
                break;
            }
        return badCommandLine(err, word.isEmpty() ? QStringLiteral("no command given")
                                                  : QStringLiteral("unknown command '%1'").arg(word));
    }

    const Command& command = *found.command;
    QCommandLineParser parser;
    // A single-dash word such as -help is parsed as one long option, not as a group of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        command.summary + (command.description.isEmpty() ? QString() : QStringLiteral("\n\n") + command.description));
    parser.addOptions(command.options);
    parser.addOptions(globalOptions());
    for (const QString& argument : command.arguments) parser.addPositionalArgument(argument, QString());
    // parse takes its first element as the program name, so kProgram is put in front of the
    // remaining arguments.
    if (!parser.parse(QStringList{kProgram} + found.rest))
        return badCommandLine(err, command.name() + QStringLiteral(": ") + parser.errorText());
    // Help is answered before any other check, so a command's help needs neither valid arguments
    // nor an installation.
    if (parser.isSet(QStringLiteral("help"))) {
        out << commandHelp(command, parser);
        return kDone;
    }
    if (parser.isSet(QStringLiteral("version")))
        return showVersion(out);

    try {
        // This sits inside the try so that a BadCommandLine thrown here reaches the handler below.
        refuseRepeatedOptions(parser, command.options + globalOptions());
        const QStringList positional = parser.positionalArguments();
        // A command whose last argument repeats needs at least as many arguments as it declares,
        // and any other command needs exactly as many. For example, with two declared, three given
        // pass only with lastRepeats.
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
        // --program-dir, else the environment's KELSOM_PROGRAM_DIR, else kelsomctl's own directory.
        ProgramDirSource source = ProgramDirSource::Option;
        QString programDir = parser.value(QStringLiteral("program-dir"));
        // An empty --program-dir counts as absent and falls through to the environment variable.
        if (programDir.isEmpty()) {
            source = ProgramDirSource::Environment;
            programDir = qEnvironmentVariable(kProgramDirVariable);
        }
        if (programDir.isEmpty()) {
            source = ProgramDirSource::Own;
            programDir = QCoreApplication::applicationDirPath();
        }
        // A path that is not a directory is refused. The source is named only when the path came
        // from the environment variable.
        if (!QFileInfo(programDir).isDir())
            throw BadCommandLine(
                QStringLiteral("The program directory %1%2 does not exist.")
                    .arg(programDir, source == ProgramDirSource::Environment
                                         ? QStringLiteral(" (from %1)").arg(QLatin1String(kProgramDirVariable))
                                         : QString()));
        programDir = QFileInfo(programDir).absoluteFilePath();

        // The Invocation lives inside the try, so its destructor runs during unwinding, before any
        // handler writes its message.
        Invocation call(command, parser, programDir, source, format, out, err);
        const int code = command.run(call);
        out.flush();
        return code;
    } catch (const BadCommandLine& error) {
        return badCommandLine(err, error.message());
    } catch (const Refusal& error) {
        // Standard output is flushed before the message, so records already written appear ahead
        // of it.
        out.flush();
        writeMessage(err, error.message());
        return error.exitCode();
    } catch (const std::exception& error) {
        out.flush();
        writeMessage(err, ErrorText(error));
        return exitCodeOf(error);
    }
}

}  // namespace ctl
