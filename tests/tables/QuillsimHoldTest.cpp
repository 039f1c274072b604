// The engine against the host simulator: `quillsim hold --exclusive` keeps a sample installation's
// CONTACT.DB as a running copy of the host would, and its death frees the table at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <QProcess>

#include "TestInstallation.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

TEST(QuillsimHold, ExclusiveHolderKeepsOthersOutUntilKilled) {
    TestInstallation installation;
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
        EXPECT_TRUE(e.message().startsWith("Table CONTACT.DB is in use")) << e.message().toStdString();
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    contacts.Open();
    EXPECT_GT(contacts.RecordCount(), 0);
}
