// A process killed at a random moment while it makes journaled changes leaves the data and the
// journal in agreement: every stored change has its entry, every entry its stored change; on a shared
// directory both files pass SQLite's integrity check. The same on a database server, where the change
// and its entry are one transaction of the server, also when the server itself restarts under the
// process.

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "JournalTestSupport.h"
#include "QStringPrinter.h"
#include "PrivateServer.h"
#include "TestServer.h"
#include "tables/EngineError.h"
#include "tables/PasswordSettings.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

QString integrityCheck(const TestInstallation& installation, const QString& fileName) {
    const auto passwords = tables::ReadPasswordSettings(installation.paths.passwordFile);
    for (const QString& password : {passwords.primary, passwords.secondary}) {
        try {
            tables::SqlFile file(installation.tablePath(fileName), password);
            tables::SqlFile::Statement check(file, "PRAGMA integrity_check");
            QStringList result;
            while (check.Step()) result << check.Column(0).toString();
            return result.join('\n');
        } catch (const tables::EngineError&) {
        }
    }
    return "cannot be opened";
}

// Checks the journal against CONTACT.DB after run number `run` was killed.
void checkAgreement(TestInstallation& installation, int run) {
    const auto entries = JournalEntries(installation);
    static const QRegularExpression value("^R(\\d+)-(\\d+)$");
    QHash<QString, QString> lastEntry;  // recno -> last journaled Company
    QList<qint64> numbers;              // change numbers of this run, in journal order
    for (const JournalEntry& e : entries) {
        ASSERT_EQ(e.database, 0);
        ASSERT_EQ(e.action, 0);
        ASSERT_EQ(e.fieldname, "Company");
        const auto match = value.match(e.to);
        ASSERT_TRUE(match.hasMatch()) << e.to.toStdString();
        lastEntry[e.recno] = e.to;
        if (match.captured(1).toInt() == run) numbers << match.captured(2).toLongLong();
    }
    // Entries of this run: changes 0 .. n-1, each once, in order (no entry missing, none extra).
    for (int i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i) << "run " << run;

    tables::Session reader;
    quillsim::OpenSession(installation.root, reader);
    tables::Table contacts("QUILLDB", "CONTACT.DB", QString(), reader);
    contacts.Open();
    for (contacts.First(); !contacts.Eof(); contacts.Next()) {
        const QString recno = contacts.FieldByName("recno").AsString();
        const QString company = contacts.FieldByName("Company").AsString();
        if (value.match(company).hasMatch() || lastEntry.contains(recno)) {
            // The record holds exactly what its last entry says.
            ASSERT_EQ(company, lastEntry.value(recno)) << "record " << recno.toStdString();
        }
    }
}

// Starts the child making journaled changes as run number run, and waits until it says it is at work.
void startChild(QProcess& process, const TestInstallation& installation, const char* mode, int run) {
    const QString child = QCoreApplication::applicationDirPath() + "/journal_crash_child";
    ASSERT_TRUE(QFile::exists(child));
    process.start(child, {installation.root, mode, QString("R%1").arg(run)});
    ASSERT_TRUE(process.waitForStarted(10000));
    while (!process.canReadLine())
        ASSERT_TRUE(process.waitForReadyRead(20000)) << process.readAllStandardError().toStdString();
    ASSERT_EQ(process.readLine().trimmed(), "ready");
}

}  // namespace

class JournalCrash : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(JournalCrash);

TEST_P(JournalCrash, KilledProcessLeavesDataAndJournalInAgreement) {
    const bool onServer = GetParam() == Backend::Postgres;
    TestInstallation installation(JournalOptions(true, 15), GetParam());
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int run = 0;
    for (const char* mode : {"single", "before", "run"}) {
        for (int kill = 0; kill < 6; ++kill, ++run) {
            SCOPED_TRACE(QString("%1 kill %2").arg(mode).arg(kill).toStdString());
            QProcess process;
            startChild(process, installation, mode, run);
            if (HasFatalFailure()) return;
            QThread::msleep(random.bounded(0, 300));
            ::kill(pid_t(process.processId()), SIGKILL);
            ASSERT_TRUE(process.waitForFinished(10000));
            ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << process.readAllStandardError().toStdString();
            checkAgreement(installation, run);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(JournalEntries(installation).size(), 18);
    if (onServer)
        return;
    EXPECT_EQ(integrityCheck(installation, "CONTACT.DB"), "ok");
    EXPECT_EQ(integrityCheck(installation, "merge.db"), "ok");
}

// The server restarted while a process makes journaled changes on it: the process is told that the
// connection was lost and stops; what the server kept has its entries, and nothing more.
TEST(JournalCrash, ServerRestartedMidRunLeavesDataAndJournalInAgreement) {
    PrivateServer server;
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    quillsim::CreateOptions options = JournalOptions(true, 15);
    options.postgres = server.connInfo();
    options.schema = "quill";
    TestInstallation installation(options);
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int run = 0;
    for (const char* mode : {"single", "before", "run"}) {
        for (int restart = 0; restart < 2; ++restart, ++run) {
            SCOPED_TRACE(QString("%1 restart %2").arg(mode).arg(restart).toStdString());
            QProcess process;
            startChild(process, installation, mode, run);
            if (HasFatalFailure()) return;
            QThread::msleep(random.bounded(0, 200));
            ASSERT_TRUE(server.restart()) << server.error().toStdString();
            ASSERT_TRUE(process.waitForFinished(20000));
            ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 1);
            const QString told = QString::fromLocal8Bit(process.readAllStandardError());
            // The lost connection, or the server shutting down when the next step tried to connect again.
            EXPECT_TRUE(told.contains("was lost") || told.contains("cannot be reached")) << told.toStdString();
            checkAgreement(installation, run);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(JournalEntries(installation).size(), 6);
}
