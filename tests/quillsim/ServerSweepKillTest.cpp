// The close-time sweep killed (kill -9) at random moments on an installation kept on a database server:
// every USERDB.DB and PERM.DB record it added has its one journal entry and every entry its record, after
// each killed run and after a run to its end, which completes the work. The sweep stores its records in
// groups of about a turn at writing, so a killed run leaves the groups it committed.

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <memory>

#include "TestInstallation.h"
#include "TestServer.h"
#include "tables/Table.h"

namespace {

// The twinfoldno keys of a table, or the record numbers of the journal's entries for one table number.
QStringList keys(tables::Session& session, const QString& tableName) {
    tables::Table table("QUILLDB", tableName, "", session);
    table.Open();
    QStringList values;
    for (table.First(); !table.Eof(); table.Next()) values << table.FieldByName("twinfoldno").AsString();
    return values;
}

QStringList entries(tables::Session& session, int database) {
    tables::Table journal("QUILLDB", "merge", "", session);
    journal.Open();
    QStringList values;
    for (journal.First(); !journal.Eof(); journal.Next()) {
        if (journal.FieldByName("database").AsInteger() == database && journal.FieldByName("action").AsInteger() == 2)
            values << journal.FieldByName("recno").AsString();
    }
    return values;
}

// Each added record (the tables started empty) has exactly one entry, and each entry its record.
void expectAgreement(tables::Session& session) {
    for (const auto& [table, number] : {std::pair<const char*, int>{"USERDB.DB", 13}, {"PERM.DB", 10}}) {
        SCOPED_TRACE(table);
        QStringList stored = keys(session, table), journaled = entries(session, number);
        stored.sort();
        journaled.sort();
        EXPECT_EQ(stored, journaled);
    }
}

}  // namespace

TEST(ServerSweepKill, KilledSweepsLeaveEveryAddedRecordWithItsEntry) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error().toStdString();
    quillsim::CreateOptions options = TestInstallation::Tiny();
    // Enough records that a run stores several groups before its end (a turn stores thousands).
    options.users = 200;
    options.databases = 60;
    options.journal = true;
    options.postgres = schema.connInfo();
    options.schema = schema.name();
    TestInstallation inst(options);
    for (const char* table : {"perm", "userdb", "merge"})
        ASSERT_TRUE(schema.exec(QString("DELETE FROM %1.%2").arg(schema.name(), table)));

    QRandomGenerator random(QRandomGenerator::global()->generate());
    int killed = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const bool kill = round < 4;
        QProcess sweep;
        sweep.start(KELSOMCTL_PATH, {"--program-dir", inst.root, "sweep"});
        sweep.closeWriteChannel();
        ASSERT_TRUE(sweep.waitForStarted(10000));
        if (kill) {
            // Killed while it writes: once a group of this run is stored, a moment later.
            const auto stored = [&] {
                return schema.column(QString("SELECT (SELECT count(*) FROM %1.userdb) + (SELECT count(*) FROM %1.perm)")
                                         .arg(schema.name()))
                    .value(0)
                    .toInt();
            };
            const int before = stored();
            for (int waited = 0; waited < 6000 && stored() == before && !sweep.waitForFinished(10); ++waited) {
            }
            if (sweep.state() == QProcess::Running)
                QThread::msleep(random.bounded(0, 150));
            // processId() is 0 once the run has ended by itself, and kill(0) would hit this process.
            if (const qint64 pid = sweep.processId(); pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
        // A sweep that ended by itself while the loop above waited is over already.
        ASSERT_TRUE(sweep.state() == QProcess::NotRunning || sweep.waitForFinished(120000));
        if (sweep.exitStatus() == QProcess::CrashExit)
            ++killed;
        else
            ASSERT_EQ(sweep.exitCode(), 0) << sweep.readAllStandardError().toStdString();
        expectAgreement(inst.session);
        if (HasFailure())
            return;
    }
    EXPECT_GT(killed, 0) << "no sweep was killed before its end";
    EXPECT_EQ(keys(inst.session, "USERDB.DB").size(), 200 * 60);
    EXPECT_EQ(keys(inst.session, "PERM.DB").size(), 200 * 60);
}
