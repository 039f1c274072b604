// The engine against the host simulator: `quillsim hold --exclusive` keeps a sample installation's
// CONTACT.DB as a running copy of the host would, and its death frees the table (at once on a shared
// directory; on a database server as soon as the server sees the connection close). Both backends.

#include <gtest/gtest.h>
#include <signal.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>

#include "TestInstallation.h"
#include "TestServer.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

class QuillsimHold : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(QuillsimHold);

TEST_P(QuillsimHold, ExclusiveHolderKeepsOthersOutUntilKilled) {
    const bool onServer = GetParam() == Backend::Postgres;
    quillsim::CreateOptions options = TestInstallation::Tiny();
    TestInstallation installation(options, GetParam());
    QProcess holder;
    holder.start(QuillsimPath(), {"hold", installation.root, "CONTACT.DB", "--exclusive", "--seconds", "60"});
    ASSERT_TRUE(holder.waitForStarted(10000));
    while (!holder.canReadLine() && holder.waitForReadyRead(20000)) {
    }
    ASSERT_TRUE(QString::fromUtf8(holder.readLine()).startsWith("holding"))
        << holder.readAllStandardError().toStdString();

    tables::Table contacts("QUILLDB", "contact.db", "", installation.session);
    try {
        contacts.Open();
        FAIL() << "opened a table held exclusively";
    } catch (const tables::EngineError& e) {
        EXPECT_TRUE(e.message().startsWith("Table CONTACT.DB is in use by quillsim")) << e.message().toStdString();
        EXPECT_TRUE(e.isInUse());
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        try {
            contacts.Open();
            break;
        } catch (const tables::EngineError& e) {
            if (!onServer || clock.elapsed() > 5000)
                FAIL() << e.message().toStdString();
            QThread::msleep(20);
        }
    }
    EXPECT_GT(contacts.RecordCount(), 0);
}
