/*
 * Test helpers that run kelsomctl as a child process. Plain runs go through QProcess with piped
 * standard input. Prompting runs go through a pseudo terminal, either scripted by runOnTerminal or
 * driven step by step by TerminalSession, which keeps the terminal's descriptor and the child's
 * pid until finish or its destructor. The file also provides table and journal snapshots (journal
 * time stamps removed), a record-by-record comparer, and drivers that make the same user changes
 * through the main window by queuing their dialogs and message boxes before clicking the button
 * that opens them.
 */
#include "KelsomctlSupport.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "GuiActions.h"
#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "ui/DBEdit.h"
#include "users/DeleteUser.h"
#include "main/TfrmMain.h"
#include "users/TfrmPassword.h"
#include "users/TfrmUser.h"

// --program-dir root is put first only when root is nonempty and the caller did not pass one: root
// "/r" with {"users","list"} gives {"--program-dir","/r","users","list"}. If the program cannot
// start, err holds QProcess's error text and exitCode stays -1.
CtlRun runKelsomctl(const QString& root, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    QStringList all = arguments;
    if (!root.isEmpty() && !arguments.contains(QStringLiteral("--program-dir")))
        all = QStringList{QStringLiteral("--program-dir"), root} + arguments;
    process.start(QStringLiteral(KELSOMCTL_PATH), all);
    CtlRun run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    process.write(input);
    // Closing standard input lets a program that reads to the end of its input stop instead of
    // waiting out the timeout.
    process.closeWriteChannel();
    // After 60 s the child is killed and reaped, and exitCode keeps -1, meaning it did not finish.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("kelsomctl did not finish");
        return run;
    }
    // A crash is reported as -2 so it cannot pass for an exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

namespace {

// Reads what the terminal shows until it holds text or the program ends (false) or 10 s pass.
bool readScreenUntil(int fd, QByteArray& screen, const QByteArray& text) {
    QElapsedTimer clock;
    clock.start();
    // Polling in 100 ms slices keeps the 10 s deadline checked even while the terminal shows
    // nothing; a poll timeout or error just goes round again.
    while (!screen.contains(text) && clock.elapsed() < 10000) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;  // EIO: the program has ended and closed the terminal
        screen.append(buffer, got);
    }
    return screen.contains(text);
}

}  // namespace

TerminalRun runOnTerminal(const QString& root, const QStringList& arguments,
                          const QList<QPair<QByteArray, QByteArray>>& promptsAndAnswers) {
    // Everything the child needs is made before the fork: after it only exec may run.
    QList<QByteArray> words{QByteArrayLiteral(KELSOMCTL_PATH)};
    // The argv pointers point into words, which live until after the exec in the child.
    for (const QString& argument : QStringList{"--program-dir", root} + arguments) words.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int fd = -1;
    // The child gets the pseudo terminal as its own terminal, and the parent reads and writes it
    // through fd. If the fork fails, the result keeps exitCode -1 and an empty screen.
    const pid_t pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    // If exec fails, the child exits with 127, which then shows as the exit code.
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Answers go out in order; once a prompt fails to appear (the program ended or 10 s passed),
    // the remaining answers are skipped.
    for (const auto& [prompt, answer] : promptsAndAnswers) {
        if (!readScreenUntil(fd, run.screen, prompt))
            break;
        // The program turns echo off (flushing pending input) after showing the prompt: let it.
        QThread::msleep(100);
        ::write(fd, answer.constData(), answer.size());
    }
    // Waiting for text the program never prints collects output until it closes the terminal or 10
    // s pass, so the screen is complete before the child is reaped.
    readScreenUntil(fd, run.screen, QByteArray("\x01never shown"));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Anything other than a normal exit, such as death by a signal, gives -2.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return run;
}

// Every line gets the prefix, including the empty one after a trailing break: "a\nb" gives
// "kelsomctl: a\nkelsomctl: b\n", and "a\n" gives "kelsomctl: a\nkelsomctl: \n".
QString ctlMessage(const QString& text) {
    QString result;
    for (const QString& line : text.split('\n')) result += "kelsomctl: " + line + "\n";
    return result;
}

TerminalSession::TerminalSession(const QString& root, const QStringList& arguments) {
    QList<QByteArray> words{QByteArrayLiteral(KELSOMCTL_PATH)};
    for (const QString& argument : QStringList{"--program-dir", root} + arguments) words.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The descriptor and pid are kept for the later calls. If the fork fails, m_pid holds the
    // negative result, so the destructor sends no signal.
    const pid_t pid = ::forkpty(&m_fd, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    m_pid = pid;
}

// If finish has not run, m_pid is still positive: the child is killed and reaped here. finish sets
// m_pid to -1 so that this step is skipped.
TerminalSession::~TerminalSession() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TerminalSession::waitFor(const QByteArray& text) {
    return readScreenUntil(m_fd, m_screen, text);
}

void TerminalSession::type(const QByteArray& text) {
    ::write(m_fd, text.constData(), text.size());
}

void TerminalSession::signal(int signal) {
    ::kill(m_pid, signal);
}

bool TerminalSession::echoes() const {
    termios settings{};
    ::tcgetattr(m_fd, &settings);
    return (settings.c_lflag & ECHO) != 0;
}

// Checks every 10 ms; the result is whether echo is off at the end, so it is false after 5 s of
// echo.
bool TerminalSession::waitEchoOff() {
    QElapsedTimer clock;
    clock.start();
    while (echoes() && clock.elapsed() < 5000) QThread::msleep(10);
    return !echoes();
}

// Collects the rest of the output, then reaps the child. A child ended by SIGINT (2) gives -2, and
// a normal exit gives its code.
int TerminalSession::finish() {
    readScreenUntil(m_fd, m_screen, QByteArray("\x01never shown"));
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// No --program-dir is added and nothing is written to standard input. If the program fails to
// start or finish, the result is a default CtlRun: exitCode -1 and empty texts.
CtlRun runKelsomctlWithEnvironment(const QStringList& arguments, const QString& name, const QString& value) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A null value unsets the variable, while an empty but non-null QString("") sets it to the
    // empty string.
    if (value.isNull())
        environment.remove(name);
    else
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELSOMCTL_PATH), arguments);
    CtlRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

quillsim::CreateOptions twinOffice() {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    // A fixed clock lets two installations made from these options hold identical records.
    options.now = QDateTime(QDate(2026, 3, 2), QTime(10, 30));
    return options;
}

Snapshot snapshot(tables::Session& session, const QStringList& tableNames) {
    Snapshot tables;
    for (const QString& name : tableNames) tables.insert(name, readTable(session, name));
    return tables;
}

QStringList userMaintenanceTables() {
    return {"USERPREF.DB", "USERDB.DB",  "PERM.DB",    "HOLIDAY.DB", "INOUT.DB",
            "MARKS.DB",    "USERSON.DB", "CONTACT.DB", "merge"};
}

// Only the keys present in a's records are compared, so a field present only in b goes unreported.
// With 3 records against 2, the text starts with "3 records against 2", then records 0 and 1 are
// compared.
QString differences(const QList<QVariantMap>& a, const QList<QVariantMap>& b) {
    QString text;
    if (a.size() != b.size())
        text += QString("%1 records against %2\n").arg(a.size()).arg(b.size());
    for (int i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (auto it = a[i].begin(); it != a[i].end(); ++it) {
            if (b[i].value(it.key()) != it.value())
                text += QString("record %1 %2: %3 against %4\n")
                            .arg(i)
                            .arg(it.key(), it.value().toString(), b[i].value(it.key()).toString());
        }
    }
    return text;
}

QList<QVariantMap> journalRows(tables::Session& session) {
    // Without the time stamps, entries from two separate runs can compare equal.
    QList<QVariantMap> rows = journalEntries(session);
    for (QVariantMap& row : rows) {
        row.remove(QStringLiteral("dategmt"));
        row.remove(QStringLiteral("time"));
    }
    return rows;
}

namespace {

void typePassword(gui::ModalDriver& driver, const QString& password) {
    // The same password goes into both fields before OK is clicked.
    driver.expect<TfrmPassword>([password](TfrmPassword* dlg) {
        QTest::keyClicks(dlg->edPass1, password);
        QTest::keyClicks(dlg->edPass2, password);
        gui::clickButton(dlg, "OK");
    });
}

}  // namespace

void addInWindow(TestInstallation& inst, const QString& who, const QString& fullName, const QString& password) {
    TfrmMain frm(inst.session);
    frm.show();
    gui::ModalDriver driver;
    // Both dialogs are queued before btAddClick because they are modal and open inside that call:
    // "Set password" opens the password dialog, which typePassword's expectation handles.
    // Afterwards driver.done() must be true.
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        QTest::keyClicks(dlg->edWho, who);
        QTest::keyClicks(dlg->edFullname, fullName);
        gui::clickButton(dlg, "Set password");
        gui::clickButton(dlg, "OK");
    });
    typePassword(driver, password);
    frm.btAddClick();
    EXPECT_TRUE(driver.done());
}

void modifyInWindow(TestInstallation& inst, const QString& who, const QString& fullName, const QString& password) {
    TfrmMain frm(inst.session);
    frm.show();
    // The user's record must be current before Modify. Selecting all and pressing Backspace clears
    // the old full name before the new one is typed.
    ASSERT_TRUE(frm.tblUserPref.FindKey({who}));
    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        dlg->edFullname->selectAll();
        QTest::keyClick(dlg->edFullname, Qt::Key_Backspace);
        QTest::keyClicks(dlg->edFullname, fullName);
        gui::clickButton(dlg, "Set password");
        gui::clickButton(dlg, "OK");
    });
    typePassword(driver, password);
    frm.btModifyClick();
    EXPECT_TRUE(driver.done());
}

void deleteInWindow(TestInstallation& inst, const QString& who) {
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    ASSERT_TRUE(frm.tblUserPref.FindKey({who}));
    // The delete question is answered yes and the deleted notice is expected next; remaining() of
    // 0 means both were shown.
    boxes.expectQuestion(QStringLiteral("Really delete user \"%1\"?").arg(who), true).expectInfo(users::kUserDeleted);
    frm.btDeleteClick();
    EXPECT_EQ(boxes.remaining(), 0);
}

void closeMainWindow(TestInstallation& inst) {
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    frm.close();
    // Closing the window must show no message box at all.
    EXPECT_EQ(boxes.shown().size(), 0);
}
