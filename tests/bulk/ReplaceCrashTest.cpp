// A replacement killed (kill -9) at random moments leaves the contacts and the journal in agreement:
// every changed record has its entry, every entry its change; on a shared directory both files pass
// SQLite's check. The same on a database server, where each group of changes with its entries is one
// transaction of the server.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include "BulkTestSupport.h"
#include "TestServer.h"
#include "UsersTestSupport.h"

namespace {

// After the rounds so far: each contact holds what its last journal entry says (or the starting ID
// when it has none), and no round journaled a record twice.
void expectAgreement(TestInstallation& inst, const QString& start) {
    QHash<QString, QString> lastEntry;
    QSet<QString> inRound;
    QString roundTo;
    for (const QVariantMap& e : journalEntries(inst.session)) {
        ASSERT_EQ(e.value("database").toInt(), 0);
        ASSERT_EQ(e.value("action").toInt(), 0);
        ASSERT_EQ(e.value("fieldname").toString(), "who");
        const QString recno = e.value("recno").toString();
        const QString to = e.value("to").toString();
        // Rounds alternate their target, so a round's entries are one run of the same `to`.
        if (to != roundTo) {
            roundTo = to;
            inRound.clear();
        }
        ASSERT_FALSE(inRound.contains(recno)) << "journaled twice in one round: " << recno.toStdString();
        inRound.insert(recno);
        lastEntry.insert(recno, to);
    }
    for (const QVariantMap& contact : readTable(inst.session, "CONTACT.DB")) {
        const QString recno = contact.value("recno").toString();
        ASSERT_EQ(contact.value("who").toString(), lastEntry.value(recno, start)) << "record " << recno.toStdString();
    }
}

using ReplaceCrash = OnBothBackends<BackendTest>;

TEST_P(ReplaceCrash, KilledRunLeavesEveryChangeWithItsEntryAndSoundFiles) {
    quillsim::CreateOptions options = BulkOptions();
    options.contacts = 2000;
    options.events = 0;
    TestInstallation inst(options, backend());
    inst.execSql("CONTACT.DB", "UPDATE %1 SET \"who\" = 'AAA'");
    const QString child = QCoreApplication::applicationDirPath() + "/replace_crash_child";
    ASSERT_TRUE(QFile::exists(child));

    // Six runs killed at random points of their walk, then one run to its end; they hand the contacts
    // from AAA to BBB and back in turn.
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int killed = 0;
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE(round);
        const bool forth = round % 2 == 0;
        const bool kill = round < 6;
        QProcess process;
        process.start(child, {inst.root, forth ? "AAA" : "BBB", forth ? "BBB" : "AAA"});
        ASSERT_TRUE(process.waitForStarted(10000));
        if (kill) {
            // Wait for a random number of progress lines (25 records each), then a moment more.
            const int lines = random.bounded(1, 60);
            for (int seen = 0; seen < lines && process.state() == QProcess::Running;) {
                if (process.canReadLine()) {
                    process.readLine();
                    ++seen;
                } else {
                    process.waitForReadyRead(100);
                }
            }
            QThread::msleep(random.bounded(0, 50));
            // processId() is 0 once the run has ended by itself, and kill(0) would hit this process.
            if (const qint64 pid = process.processId(); pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
        if (process.state() != QProcess::NotRunning) {
            ASSERT_TRUE(process.waitForFinished(60000));
        }
        if (process.exitStatus() == QProcess::CrashExit)
            ++killed;
        else
            ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        expectAgreement(inst, "AAA");
        if (HasFatalFailure())
            return;
        if (!inst.onServer()) {  // the server keeps its own tables whole
            EXPECT_EQ(IntegrityCheck(inst, "CONTACT.DB"), "ok");
            EXPECT_EQ(IntegrityCheck(inst, "merge.db"), "ok");
        }
    }
    EXPECT_GT(killed, 0) << "no run was killed before its end";
    EXPECT_FALSE(journalEntries(inst.session).isEmpty());
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(ReplaceCrash);
