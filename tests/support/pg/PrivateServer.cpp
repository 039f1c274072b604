/*
 * Runs a private PostgreSQL instance from a temporary directory. The constructor locates the
 * server programs, switches to an unprivileged user when running as root, picks a port, runs
 * initdb and starts the server. Every server program is launched through run, which puts the
 * setpriv command in front when one was chosen and records the output of any failure in m_error.
 * start and stop keep m_started in step with the server, so the destructor stops only a running
 * one.
 */
#include "PrivateServer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// The directory of the server's programs (initdb, pg_ctl).
QString serverBinDir() {
    // pg_config is asked first, with a ten-second limit; its answer is used only if pg_ctl really
    // is in that directory.
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    // Otherwise the version directories are tried in reverse name order and the first holding
    // pg_ctl wins; an empty result means neither route worked.
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : versions) {
        const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    return QString();
}

}  // namespace

PrivateServer::PrivateServer() {
    m_bin = serverBinDir();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral(
            "no initdb/pg_ctl found (pg_config --bindir, /usr/lib/postgresql/*/bin): install "
            "postgresql (scripts/bootstrap)");
        return;
    }
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user)
            user = ::getpwnam("nobody");
        if (!user) {
            m_error = QStringLiteral("running as root, and neither user postgres nor nobody exists");
            return;
        }
        // The server programs are then launched through setpriv with that user's uid and gid and
        // no supplementary groups, and the temporary directory is handed to the same user so
        // initdb can write there.
        m_asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user->pw_uid),
                    QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups")};
        if (::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give %1 to the server's user").arg(m_dir.path());
            return;
        }
    }
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    // Only the socket's name depends on the port: a number per process and server keeps them apart.
    static int made = 0;
    // Ports fall in 20000..59999; for example, pid 1234 gives 20000 + 9872 = 29872 for its first
    // server and 29873 for its second.
    m_port = 20000 + int((qint64(::getpid()) * 8 + made++) % 40000);
    // Trust authentication with superuser kelsom lets connInfo connect without a password; a
    // failure leaves m_error set and the server unstarted.
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                        QStringLiteral("-U"), QStringLiteral("kelsom"), QStringLiteral("--no-sync")}))
        return;
    start();
}

PrivateServer::~PrivateServer() {
    // Immediate mode skips a clean shutdown, and the call still waits for it; nothing is done when
    // start never succeeded or stop already ran.
    if (m_started)
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                                       QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PrivateServer::connInfo() const {
    // A directory given as host makes libpq use the Unix socket in it, matching the -k option
    // passed in start.
    return QStringLiteral("host=%1 port=%2 dbname=postgres user=kelsom").arg(socketDir()).arg(m_port);
}

bool PrivateServer::start() {
    // An empty listen_addresses keeps the server off TCP altogether, and fsync=off trades
    // durability for speed on throwaway data.
    m_started = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"),
                     QStringLiteral("-w"), QStringLiteral("-o"),
                     QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off").arg(socketDir()).arg(m_port),
                     QStringLiteral("start")});
    return m_started;
}

bool PrivateServer::stop() {
    const bool stopped =
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                                       QStringLiteral("-w"), QStringLiteral("stop")});
    m_started = !stopped;
    return stopped;
}

bool PrivateServer::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    const QString path = m_bin + QLatin1Char('/') + program;
    if (m_asUser.isEmpty())
        process.start(path, arguments);
    else
        process.start(m_asUser.first(), m_asUser.mid(1) + QStringList{path} + arguments);
    // Success needs a normal exit with code 0 within sixty seconds. m_error is overwritten on
    // failure and never cleared on success, so ready() stays false after any failed step.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    m_error = QStringLiteral("%1 failed: %2%3")
                  .arg(program, QString::fromLocal8Bit(process.readAllStandardError()),
                       QString::fromLocal8Bit(process.readAllStandardOutput()));
    return false;
}

bool RunServerSql(const QString& connInfo, const QString& sql, QString* message) {
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-d"), connInfo, QStringLiteral("-c"), sql});
    // ON_ERROR_STOP turns a failing statement into a nonzero exit code, and -X keeps a user's
    // psqlrc out; stderr is copied into *message whether or not the run succeeded.
    const bool ok = psql.waitForFinished(30000) && psql.exitCode() == 0;
    if (message)
        *message = QString::fromLocal8Bit(psql.readAllStandardError());
    return ok;
}
