// The identities in the network control directory and the data directory: a control directory emptied
// of its files (stale lock files cleaned away while nobody is on) is the recorded one still, while
// another directory is refused with nothing written into it and a message that says what to do; and a
// table file this user may not read says so.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "EngineFixture.h"
#include "tables/EngineError.h"
#include "tables/Sharing.h"

using namespace tables;

namespace {

const QString kColumns = QStringLiteral("\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20)");

QString openError(Session& session, const QString& table = QStringLiteral("CONTACT.DB")) {
    Table cursor("QUILLDB", table, "", session);
    try {
        cursor.Open();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QStringLiteral("<opened>");
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

void emptyDirectory(const QString& path) {
    QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) ASSERT_TRUE(dir.remove(name)) << name.toStdString();
}

// The message names each directory once and tells what to do.
void expectTellsWhatToDo(const QString& message, const QStringList& directories) {
    for (const QString& directory : directories)
        EXPECT_EQ(message.count(directory + QLatin1Char(' ')) + message.count(directory + QLatin1Char(',')) +
                      message.count(directory + QLatin1Char('.')),
                  1)
            << directory.toStdString() << " in: " << message.toStdString();
    EXPECT_TRUE(message.contains("run \"kelsomctl record-netdir\" while nobody uses them"))
        << message.toStdString();
}

TEST(Sharing, AnEmptiedControlDirectoryIsRecognisedAgainAndAnotherIsStillRefused) {
    EngineDir dir;
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}});
    ASSERT_EQ(openError(*dir.session()), "<opened>");  // the first use records both directories
    const QString identity = readAll(dir.netDir() + "/NETCTL.ID");
    const QString record = readAll(dir.dataDir() + "/DATADIR.ID");
    ASSERT_FALSE(QDir(dir.netDir()).entryList({"*.lck"}, QDir::Files).isEmpty());

    // Stale lock files cleaned away, NETCTL.ID with them, while nobody is on.
    emptyDirectory(dir.netDir());
    EXPECT_EQ(openError(*dir.session()), "<opened>");
    EXPECT_EQ(readAll(dir.netDir() + "/NETCTL.ID"), identity) << "the recorded identity comes back";
    EXPECT_EQ(readAll(dir.dataDir() + "/DATADIR.ID"), record);

    // The same directory reached through another path (as another workstation may mount it).
    emptyDirectory(dir.netDir());
    ASSERT_TRUE(QFile::link(dir.netDir(), dir.path() + "/netctl-link"));
    auto linked = dir.session();
    linked->SetNetFileDir(dir.path() + "/netctl-link");
    EXPECT_EQ(openError(*linked), "<opened>");
    EXPECT_EQ(readAll(dir.netDir() + "/NETCTL.ID"), identity);

    // Another, empty directory: refused, and left empty.
    const QString other = dir.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(other));
    auto stray = dir.session();
    stray->SetNetFileDir(other);
    const QString refused = openError(*stray);
    EXPECT_TRUE(refused.startsWith(QString("The tables in %1 are shared through the network control directory %2, "
                                           "not through %3, which this program is set to use.")
                                       .arg(dir.dataDir(), dir.netDir(), other)))
        << refused.toStdString();
    expectTellsWhatToDo(refused, {dir.netDir(), other});
    EXPECT_TRUE(refused.contains("run netdir to name the former here.")) << refused.toStdString();
    EXPECT_EQ(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing written into it";
    // Refused again the same way: the first refusal left nothing that would change the answer.
    EXPECT_EQ(openError(*stray), refused);
    EXPECT_EQ(readAll(dir.netDir() + "/NETCTL.ID"), identity);
}

TEST(Sharing, TheRecordedDirectoryHoldingAnotherIdentityIsRefusedNamingItOnce) {
    EngineDir dir;
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}});
    ASSERT_EQ(openError(*dir.session()), "<opened>");
    // What an earlier program left after the directory had been emptied: an identity of its own.
    QFile id(dir.netDir() + "/NETCTL.ID");
    ASSERT_TRUE(id.open(QIODevice::WriteOnly | QIODevice::Truncate));
    id.write("0123456789abcdef0123456789abcdef\n");
    id.close();
    const QString refused = openError(*dir.session());
    EXPECT_TRUE(refused.startsWith("The network control directory " + dir.netDir() + " holds the identity (NETCTL.ID) "
                                   "of another network control directory than the one the tables in " +
                                   dir.dataDir() + " were shared through"))
        << refused.toStdString();
    expectTellsWhatToDo(refused, {dir.netDir()});

    // The command's work: this directory becomes the recorded one, the installation keeps its identity
    // (and so its lock-file names).
    const QString installation = readAll(dir.dataDir() + "/DATADIR.ID").section('\n', 0, 0);
    bool already = true;
    QString error;
    ASSERT_TRUE(RecordNetworkControlDirectory(dir.dataDir(), dir.netDir(), &already, &error)) << error.toStdString();
    EXPECT_FALSE(already);
    EXPECT_EQ(readAll(dir.dataDir() + "/DATADIR.ID"),
              installation + "\n0123456789abcdef0123456789abcdef\n" + dir.netDir() + "\n");
    EXPECT_EQ(openError(*dir.session()), "<opened>");
    ASSERT_TRUE(RecordNetworkControlDirectory(dir.dataDir(), dir.netDir(), &already, &error));
    EXPECT_TRUE(already);
}

// Tests run as root, whom no access right stops: the open is made by a child process that has given
// up root for an unprivileged user. The table file keeps mode 000 and the directories are opened to
// that user, as on a share where the administrator's account has no right to the file.
TEST(Sharing, ATableFileThisUserMayNotReadSaysSo) {
    EngineDir dir;
    dir.makeTable("USERPREF.DB", kColumns, {{"ADM", "A"}});
    for (const QString& path : {dir.path(), dir.dataDir(), dir.netDir()}) ASSERT_EQ(::chmod(QFile::encodeName(path), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.configFile()), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file("USERPREF.DB")), 0), 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray answer;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            answer = "<cannot drop root>";
        } else {
            auto session = dir.session();
            answer = openError(*session, "USERPREF.DB").toUtf8();
        }
        [[maybe_unused]] const auto written = ::write(pipeFds[1], answer.constData(), size_t(answer.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, int(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer == "<cannot drop root>")
        GTEST_SKIP() << "this test process cannot give up root";
    EXPECT_EQ(QString::fromUtf8(answer),
              "Table USERPREF.DB cannot be opened: the file's access rights do not let this user read it.");
}

}  // namespace
