/*
 * Parses quillsim's arguments and runs one of six commands on an installation directory.
 * RunCommandLine picks the command by its first word, and parse splits the rest into positionals
 * and options checked against that command's lists. Each handler then opens a Session through
 * OpenSession and calls the table operations. Errors travel as exceptions: a UsageError prints the
 * message and usage and returns kExitUsage, while engine and other standard errors print the
 * message and return kExitFailed. hold and probe run until their seconds pass or standard input
 * ends, so the process that started them can stop them by closing its pipe.
 */
#include "CommandLine.h"

#include <poll.h>
#include <algorithm>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <cerrno>
#include <optional>

#include "Commands.h"
#include "Installation.h"
#include "tables/EngineError.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"
#include "tables/WriteTurns.h"

namespace quillsim {

namespace {

// Printed after every usage error; kDetails is added only for help.
const char* const kUsage =
    "usage: quillsim create DIR [--users N] [--databases N] [--contacts N] [--events N] [--journal] [--seed S]\n"
    "                       [--now yyyy-MM-ddThh:mm:ss] [--postgres CONNINFO [--schema S]]\n"
    "       quillsim dump   DIR TABLE\n"
    "       quillsim hold   DIR TABLE [--exclusive] [--seconds N]\n"
    "       quillsim login  DIR WHO DB [--machine NAME]\n"
    "       quillsim logout DIR WHO\n"
    "       quillsim probe  DIR TABLE [--seconds N]\n";

const char* const kDetails =
    "\n"
    "create  makes a sample installation in DIR (tables.ini, NETDIR.INI, kelsom-passwords.ini, data/, netctl/);\n"
    "        records are dated around --now (default: this moment); the same --seed and --now give the\n"
    "        same records, the passwords are always new; with --postgres the tables go into schema S\n"
    "        (default quill) of that PostgreSQL database, in one transaction, and DIR gets only tables.ini\n"
    "dump    prints every field of every record of TABLE, tab-separated, the field names first\n"
    "hold    keeps TABLE open as a running copy of the host application would, printing \"holding TABLE\";\n"
    "        for N seconds, or without --seconds until its standard input ends\n"
    "login   logs user WHO in to contact database DB (USERSON.DB, USERDB.DB, USERPREF.DB)\n"
    "logout  removes every USERSON.DB record of WHO\n"
    "probe   tries to begin a write transaction on TABLE every millisecond, as a writer of another\n"
    "        workstation would (marking the table's lock file while refused, as every writer waiting\n"
    "        for a table does), printing \"probing TABLE\"; for N seconds, or without --seconds until its\n"
    "        standard input ends; then prints the longest time no attempt got the write lock\n";

// Thrown by parse and the handlers and caught only in RunCommandLine, keeping bad arguments (exit
// 2) apart from failures (exit 1).
struct UsageError {
    QString message;
};

// One command's arguments: positionals in order, options by name (flags hold an empty value).
struct Arguments {
    QStringList positionals;
    QHash<QString, QString> options;

    bool has(const QString& name) const { return options.contains(name); }
    // Returns fallback when the option is absent. Otherwise the whole value must parse as a qint64
    // within [minimum, maximum]. For example, "--users 6000" with a maximum of 5000, or "12abc",
    // throws a usage error.
    qint64 number(const QString& name, qint64 fallback, qint64 minimum, qint64 maximum) const {
        if (!has(name))
            return fallback;
        bool ok = false;
        const qint64 value = options.value(name).toLongLong(&ok);
        if (!ok || value < minimum || value > maximum)
            throw UsageError{QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\".")
                                 .arg(name)
                                 .arg(minimum)
                                 .arg(maximum)
                                 .arg(options.value(name))};
        return value;
    }
};

// Parses what follows the command; valueOptions take a value, flags do not, count is the number of
// positionals the command needs.
Arguments parse(const QString& command, const QStringList& words, const QStringList& valueOptions,
                const QStringList& flags, int count) {
    Arguments args;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // Any word starting with "--" is taken as an option, so a positional can never begin with
        // "--". A value option still takes the next word whatever it starts with.
        if (word.startsWith(QLatin1String("--"))) {
            const QString name = word.mid(2);
            if (flags.contains(name)) {
                // insert replaces an earlier entry, so a repeated option keeps its last value.
                args.options.insert(name, QString());
            } else if (valueOptions.contains(name)) {
                if (i + 1 >= words.size())
                    throw UsageError{QStringLiteral("%1 needs a value.").arg(word)};
                args.options.insert(name, words[++i]);
            } else {
                throw UsageError{QStringLiteral("%1 does not take the option %2.").arg(command, word)};
            }
        } else {
            args.positionals << word;
        }
    }
    // Checked after all words are read. For example, "dump DIR" gives "dump takes 2 arguments, not
    // 1."
    if (args.positionals.size() != count)
        throw UsageError{QStringLiteral("%1 takes %2 argument%3, not %4.")
                             .arg(command)
                             .arg(count)
                             .arg(count == 1 ? "" : "s")
                             .arg(args.positionals.size())};
    for (const QString& positional : args.positionals)
        if (positional.isEmpty())
            throw UsageError{QStringLiteral("%1 was given an empty argument.").arg(command)};
    return args;
}

int create(const Arguments& args, QTextStream& out) {
    CreateOptions options;
    // Each default comes from CreateOptions. The maximums fit in int, so the casts cannot
    // overflow.
    options.users = int(args.number("users", options.users, 0, 5000));
    options.databases = int(args.number("databases", options.databases, 0, 500));
    options.contacts = int(args.number("contacts", options.contacts, 0, 20'000'000));
    options.events = int(args.number("events", options.events, 0, 50'000'000));
    // Only seeds from 0 to the qint64 maximum can be given, although the field is unsigned.
    options.seed = quint64(args.number("seed", qint64(options.seed), 0, std::numeric_limits<qint64>::max()));
    options.journal = args.has("journal");
    options.postgres = args.options.value("postgres");
    options.schema = args.options.value("schema");
    // An empty --postgres value also counts as missing here.
    if (args.options.contains("schema") && options.postgres.isEmpty())
        throw UsageError{QStringLiteral("--schema goes with --postgres.")};
    if (args.has("now")) {
        options.now = QDateTime::fromString(args.options.value("now"), Qt::ISODate);
        if (!options.now.isValid())
            throw UsageError{QStringLiteral("--now needs a moment such as 2024-05-14T15:30:00, not \"%1\".")
                                 .arg(args.options.value("now"))};
    }
    const InstallationPaths paths = CreateInstallation(args.positionals[0], options);
    out << "created " << paths.root << '\n';
    return 0;
}

int dump(const Arguments& args, QTextStream& out) {
    tables::Session session;
    OpenSession(args.positionals[0], session);
    DumpTable(session, args.positionals[1], out);
    return 0;
}

int hold(const Arguments& args, QTextStream& out) {
    // -1 means wait until standard input ends; the limit is one week in seconds (604800).
    const int seconds = int(args.number("seconds", -1, 0, 7 * 24 * 3600));
    tables::Session session;
    OpenSession(args.positionals[0], session);
    session.SetIdentity(QStringLiteral("quillsim"), QString());
    auto table = HoldTable(session, args.positionals[1], args.has("exclusive"));
    out << "holding " << args.positionals[1] << '\n';
    // Flushed before the wait blocks, so a reader of the output sees the line while the table is
    // held.
    out.flush();
    WaitWhileHolding(seconds);
    table->Close();
    return 0;
}

int login(const Arguments& args, QTextStream& out) {
    // An explicit "--machine ''" is rejected just as an empty host name would be.
    const QString machine = args.has("machine") ? args.options.value("machine") : QSysInfo::machineHostName();
    if (machine.isEmpty())
        throw UsageError{QStringLiteral("--machine needs a name.")};
    tables::Session session;
    OpenSession(args.positionals[0], session);
    session.SetIdentity(QStringLiteral("quillsim"), args.positionals[1]);
    LogIn(session, args.positionals[1], args.positionals[2], machine);
    out << args.positionals[1] << " logged in to " << args.positionals[2] << " from " << machine << '\n';
    return 0;
}

int logout(const Arguments& args, QTextStream& out) {
    tables::Session session;
    OpenSession(args.positionals[0], session);
    session.SetIdentity(QStringLiteral("quillsim"), args.positionals[1]);
    // Exit code 0 whether or not any record was removed.
    const int removed = LogOut(session, args.positionals[1]);
    if (removed == 0)
        out << args.positionals[1] << " was not logged in\n";
    else
        out << args.positionals[1] << " logged out\n";
    return 0;
}

// Whether the standard input has ended, waiting at most waitMs for it.
bool inputEnded(int waitMs) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, waitMs);
    if (ready < 0)
        return errno != EINTR;
    if (ready == 0)
        return false;
    if (input.revents & (POLLERR | POLLNVAL))
        return true;
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

int probe(const Arguments& args, QTextStream& out) {
    const int seconds = int(args.number("seconds", -1, 0, 7 * 24 * 3600));
    const QString dir = args.positionals[0];
    tables::Session session;
    OpenSession(dir, session);
    session.SetIdentity(QStringLiteral("quillsim"), QString());
    // Open through the engine as a running copy keeps it, for the file's path and its lock file.
    auto table = HoldTable(session, args.positionals[1], false);
    // The same file is then opened a second time directly through SQLite, with the table's
    // password, so the attempts go around the engine's cursor.
    const QString path = table->FilePath();
    tables::SqlFile file(path, TablePassword(dir, QFileInfo(path).fileName()));
    sqlite3_busy_timeout(file.handle(), 0);  // each attempt once: the probe's own pacing is the wait
    out << "probing " << args.positionals[1] << '\n';
    out.flush();

    QElapsedTimer clock;
    clock.start();
    // A stretch: from the last attempt that got the lock, over refused ones, to the next that gets it
    // (in microseconds; it may exceed the true time by one attempt's pacing).
    qint64 lastGranted = 0, longest = 0, attempts = 0, refused = 0;
    bool refusedSince = false;
    std::optional<tables::WaitingMark> waiting;
    for (;;) {
        ++attempts;
        // BEGIN IMMEDIATE takes the write lock at once or fails. The immediate ROLLBACK releases
        // it, so the probe holds the lock only for the length of one attempt.
        if (sqlite3_exec(file.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            sqlite3_exec(file.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Once granted, the waiting mark is removed from the lock file.
            waiting.reset();
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (refusedSince)
                longest = std::max(longest, now - lastGranted);
            lastGranted = now;
            refusedSince = false;
        } else {
            ++refused;
            refusedSince = true;
            // As every writer on the engine does while it waits: the table's lock file says so, and
            // another program's turn at the write lock hands over to it.
            if (!waiting)
                waiting.emplace(*table);
        }
        // With --seconds the loop stops on time; without it, standard input is checked without
        // waiting.
        if (seconds >= 0 ? clock.elapsed() >= qint64(seconds) * 1000 : inputEnded(0))
            break;
        // Each round is paced by about 1 ms, either a sleep or a poll on standard input of up to 1
        // ms.
        if (seconds >= 0)
            ::usleep(1000);
        else if (inputEnded(1))
            break;
    }
    // A stretch still refused when the loop stops is counted up to this moment.
    if (refusedSince)
        longest = std::max(longest, clock.nsecsElapsed() / 1000 - lastGranted);
    waiting.reset();
    // longest is in microseconds, so dividing by 1000 gives milliseconds to one decimal.
    out << "longest wait for the write lock " << QString::number(longest / 1000.0, 'f', 1) << " ms, " << refused
        << " of " << attempts << " attempts refused\n";
    table->Close();
    return 0;
}

}  // namespace

// "help" is recognized only as the first word. In failure cases out is flushed before err, so
// partial output comes before the message.
int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    try {
        if (arguments.isEmpty())
            throw UsageError{QStringLiteral("No command was given.")};
        const QString command = arguments.first();
        const QStringList rest = arguments.mid(1);
        if (command == QLatin1String("create"))
            return create(
                parse(command, rest, {"users", "databases", "contacts", "events", "seed", "now", "postgres", "schema"}, {"journal"}, 1), out);
        if (command == QLatin1String("dump"))
            return dump(parse(command, rest, {}, {}, 2), out);
        if (command == QLatin1String("hold"))
            return hold(parse(command, rest, {"seconds"}, {"exclusive"}, 2), out);
        if (command == QLatin1String("login"))
            return login(parse(command, rest, {"machine"}, {}, 3), out);
        if (command == QLatin1String("logout"))
            return logout(parse(command, rest, {}, {}, 2), out);
        if (command == QLatin1String("probe"))
            return probe(parse(command, rest, {"seconds"}, {}, 2), out);
        if (command == QLatin1String("--help") || command == QLatin1String("help")) {
            out << kUsage << kDetails;
            return 0;
        }
        throw UsageError{QStringLiteral("Unknown command \"%1\".").arg(command)};
    } catch (const UsageError& error) {
        err << "quillsim: " << error.message << '\n' << kUsage;
        err.flush();
        return kExitUsage;
    } catch (const tables::EngineError& error) {
        // Whatever the command printed so far reaches the output before the error message.
        out.flush();
        err << "quillsim: " << error.message() << '\n';
        err.flush();
        return kExitFailed;
    } catch (const std::exception& error) {
        out.flush();
        err << "quillsim: " << error.what() << '\n';
        err.flush();
        return kExitFailed;
    }
}

// With seconds, sleeps in slices of at most 200 ms until the limit. For example, 1 second gives
// five 200 ms sleeps, and 0 returns at once. Otherwise it blocks in poll with no timeout,
// discarding input, and retries after EINTR.
void WaitWhileHolding(int seconds) {
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(seconds) * 1000;
    for (;;) {
        if (seconds >= 0) {
            const qint64 left = limit - clock.elapsed();
            if (left <= 0)
                return;
            ::usleep(useconds_t(qMin<qint64>(left, 200) * 1000));
            continue;
        }
        // Until the standard input ends: the starting process closed it or ended.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (input.revents & (POLLERR | POLLNVAL))
            return;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // The data itself is discarded; only the end of input or a read error stops the wait.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

}  // namespace quillsim
