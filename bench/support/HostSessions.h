#pragma once
// What the benchmarks that run host sessions beside Kelsom's work share: `quillsim login` / `logout`
// in loops on threads of their own, the users those loops may log in, and the benchmark server's
// installations (prepared once per server, copied for each run).

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tables {
class ServerConnection;
class Session;
}  // namespace tables

namespace bench {

// `quillsim login` in loops on threads of their own while the measured work runs: each login's wall
// time, the logins that failed, and the same login's time with nothing else running.
class HostLogins {
public:
    HostLogins(const QString& work, const QStringList& ids) : m_work(work), m_ids(ids) {}
    ~HostLogins() { stop(); }
    // loops at once; logout: each login is followed by the user's logout (not timed), as a host
    // session that ends, and each loop takes turns among users of its own (every loops-th one).
    // Without logouts the loops log in users again and again, spread over the users.
    void start(int loops, bool logout = false);
    void stop();
    double longest() const;
    int count() const { return int(m_times.size()); }
    int failed() const { return m_failed; }
    // One `quillsim COMMAND ARGS...` to its end; false (with its error output) when it failed.
    static bool run(const char* command, const QStringList& args, QByteArray* errors = nullptr);
    // One login of who into MAIN, timed; a failure is told on standard error.
    static double loginOnce(const QString& work, const QString& who = "ADM", bool* ok = nullptr);

private:
    QString m_work;
    QStringList m_ids;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_times;
    int m_failed = 0;
};

// The users of the installation that are not logged in: the loops log in only those (a host session
// refuses a user who is on already).
QStringList UsersOff(tables::Session& session);

// Adds host users ("H00", "H01", ...) until at least count users are off, for an installation made
// with fewer users than the loops need (each loop logs in users of its own).
void EnsureUsersOff(tables::Session& session, int count);

// A connection of the benchmark's own to the server of $KELSOM_BENCH_PG, for preparing data and floors.
std::unique_ptr<tables::ServerConnection> ServerAdmin(const char* program);

// Whether the schema holds an installation prepared earlier on this server (marked when it was done).
bool ServerSchemaReady(tables::ServerConnection& admin, const QString& schema);
void MarkServerSchemaReady(tables::ServerConnection& admin, const QString& schema);

// dir (made if missing) with a tables.ini naming schema of the benchmark server: the installation's
// directory as quillsim and the engine open it.
QString ServerInstallationDir(const QString& dir, const QString& schema);

}  // namespace bench
