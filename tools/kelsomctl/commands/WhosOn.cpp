// whoson: the who-is-on list, one record per logged-in user in the order of USERSON.DB, with the cells
// of the list's seven columns. With --watch the list is read and printed again every SECONDS, as the
// list window refreshes on its timer, until SIGINT or SIGTERM ends it (exit code 0).

#include <signal.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <cerrno>
#include <ctime>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "common/Clock.h"
#include "session/WhosOn.h"
#include "tables/DateTime.h"
#include "tables/Table.h"

namespace {

// The longest pause between two lists: one day.
constexpr int kMaxWatchSeconds = 86400;

QList<ctl::Column> columns() {
    const QStringList titles = session::columnTitles();
    const QStringList fields{QStringLiteral("who"),   QStringLiteral("fullName"), QStringLiteral("db"),
                             QStringLiteral("since"), QStringLiteral("duration"), QStringLiteral("logins"),
                             QStringLiteral("machine")};
    QList<ctl::Column> result;
    for (int i = 0; i < fields.size(); ++i) result.append({fields[i], titles[i]});
    return result;
}

// The list's cells for people; for scripts the login moment in ISO 8601 and the login count as a
// number, and no moment, duration or count for a user without a login record.
QVariantList values(const session::WhosOnRow& row, double now, ctl::Format format) {
    const QStringList cells = session::rowCells(row, now);
    QVariantList result;
    for (const QString& cell : cells) result.append(cell.trimmed());
    if (format != ctl::Format::Text) {
        result[3] = row.ntimes
                        ? QVariant(QDateTime(tables::DaysToDate(row.loginDate), tables::FractionToTime(row.loginTime))
                                       .toString(Qt::ISODate))
                        : QVariant();
        if (!row.ntimes)
            result[4] = QVariant();
        result[5] = row.ntimes ? QVariant(*row.ntimes) : QVariant();
    }
    return result;
}

bool isJson(ctl::Format format) {
    return format == ctl::Format::Json || format == ctl::Format::JsonLines;
}

// One list. While watching, JSON carries each refresh's moment in every record ("refreshed"), so that a
// reader of the stream can tell the refreshes apart: JSON lines give one object per user and line,
// JSON one array per refresh and line.
void writeList(ctl::Invocation& call, tables::Table& usersOn, tables::Table& userPref, tables::Table& userDb,
               bool watching) {
    const QList<session::WhosOnRow> rows = session::readWhosOn(usersOn, userPref, userDb);
    const double now = NowDays();
    const bool stamped = watching && isJson(call.format());
    QList<ctl::Column> fields = columns();
    if (stamped)
        fields.prepend({QStringLiteral("refreshed"), QStringLiteral("Refreshed")});
    const QString refreshed = tables::DaysToDateTime(now).toString(Qt::ISODate);
    ctl::RecordWriter writer(call.format(), call.out(), fields);
    for (const session::WhosOnRow& row : rows) {
        QVariantList record = values(row, now, call.format());
        if (stamped)
            record.prepend(refreshed);
        writer.add(record);
    }
    writer.finish();
}

// SIGINT and SIGTERM held back from the moment of construction, so that they end the watch between two
// lists instead of the program in the middle of one; taken back when it ends.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_saved);
    }
    ~StopSignals() {
        // A stop that came while the last list was printed is taken here rather than on unblocking.
        timespec none{0, 0};
        while (sigtimedwait(&m_set, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits up to the given seconds; true when a stop signal came meanwhile (or was waiting).
    bool stopWithin(int seconds) {
        const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
        for (;;) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return false;
            timespec wait{time_t(left / 1000), long(left % 1000) * 1000000L};
            const int signal = sigtimedwait(&m_set, nullptr, &wait);
            if (signal == SIGINT || signal == SIGTERM)
                return true;
            if (signal < 0 && errno == EAGAIN)
                return false;
        }
    }

private:
    sigset_t m_set{};
    sigset_t m_saved{};
};

int run(ctl::Invocation& call) {
    int watchSeconds = 0;
    if (call.isSet(QStringLiteral("watch"))) {
        bool ok = false;
        watchSeconds = call.value(QStringLiteral("watch")).toInt(&ok);
        if (!ok || watchSeconds < 1 || watchSeconds > kMaxWatchSeconds)
            throw ctl::BadCommandLine(
                QStringLiteral("--watch takes the seconds between two lists, 1 to %1.").arg(kMaxWatchSeconds));
    }
    tables::Table usersOn(ctl::kAlias, QStringLiteral("USERSON.DB"), QString(), call.session());
    tables::Table userPref(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), call.session());
    tables::Table userDb(ctl::kAlias, QStringLiteral("USERDB.DB"), QString(), call.session());
    if (watchSeconds == 0) {
        writeList(call, usersOn, userPref, userDb, false);
        return ctl::kDone;
    }
    StopSignals stop;
    for (bool first = true;; first = false) {
        if (!first && call.format() == ctl::Format::Text)
            call.out() << '\n';
        writeList(call, usersOn, userPref, userDb, true);
        if (stop.stopWithin(watchSeconds))
            return ctl::kDone;
    }
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("whoson")},
    .summary = QStringLiteral("Who is logged in to Quillary now (as the who-is-on list)."),
    .description = QStringLiteral(
        "One record per logged-in user: Who, full name, the database of the latest login, since when\n"
        "and how long ago, the number of logins to it, the machine. TSV and JSON give the login moment\n"
        "as yyyy-MM-ddTHH:mm:ss, and nothing of a login for a user who has none. With --watch the list\n"
        "is printed again every SECONDS (aligned text: after a blank line; TSV: under its header again;\n"
        "JSON: one array per refresh and line; JSON lines: one object per user and line; in JSON each\n"
        "record carries the refresh's moment as \"refreshed\") until interrupted (Ctrl+C or SIGTERM, exit\n"
        "code 0)."),
    .options = {QCommandLineOption(QStringLiteral("watch"),
                                   QStringLiteral("Prints the list again every SECONDS until interrupted."),
                                   QStringLiteral("SECONDS"))},
    .run = run,
});

}  // namespace
