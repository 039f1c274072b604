#pragma once
// A PostgreSQL server of a test's own, for tests that stop, restart or fail it: its own data
// directory and socket directory in a temporary directory, listening on that socket only, so that the
// shared test server (TestServer.h) stays undisturbed for the other tests. Its programs (initdb,
// pg_ctl) are found through pg_config --bindir or /usr/lib/postgresql/*/bin. The server refuses to
// run as root: as root, its programs run as the user postgres (or nobody).
//
//   PrivateServer server;
//   ASSERT_TRUE(server.ready()) << server.error().toStdString();
//   ... CONNINFO=server.connInfo() ...    // database postgres, role kelsom, no password
//   ASSERT_TRUE(server.restart());

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateServer {
public:
    PrivateServer();   // made and started
    ~PrivateServer();  // stopped at once
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }  // what failed last
    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }
    QString connInfo() const;

    bool start();
    bool stop();  // fast: sessions are ended, the server shuts down cleanly
    bool restart() { return stop() && start(); }

private:
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_asUser;
    int m_port = 0;
    bool m_started = false;
    QString m_error;
};

// Runs SQL on a server with psql, as a session of its own; false with *message on failure.
bool RunServerSql(const QString& connInfo, const QString& sql, QString* message = nullptr);
