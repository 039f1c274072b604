#include "PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <QTextStream>
#include <cstdio>
#include <string>

#include "ExitCode.h"
#include "Signals.h"
#include "common/Utilities.h"
#include "users/UserRecords.h"

namespace ctl {

namespace {

// The password dialog's edits take at most this many characters.
constexpr int kPasswordLength = 15;

// One line of standard input without its line end; false at the end of input before any character.
bool readLine(std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    return any;
}

// One line typed after label without echo; false when the input ended before any character.
bool typedHidden(QTextStream& prompts, const QString& label, std::string& line) {
    prompts << label << ' ';
    prompts.flush();
    bool any;
    {
        EchoOff quiet;  // the terminal gets its echo back however the program ends meanwhile
        any = readLine(line);
    }
    prompts << '\n';
    prompts.flush();
    return any;
}

QString typedHidden(QTextStream& prompts, const QString& label) {
    std::string line;
    typedHidden(prompts, label, line);
    return QString::fromLocal8Bit(line);
}

// What the password dialog's edit makes of typed text: lower case. A carriage return left by a
// file with DOS line ends is a trailing control character and goes with the trimming.
QString asTyped(const QString& text) {
    return text.toLower();
}

}  // namespace

bool stdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

QString readAnswer() {
    std::string line;
    readLine(line);
    return QString::fromLocal8Bit(line);
}

std::optional<QString> readPassword(QTextStream& prompts, const QString& label) {
    std::string line;
    const bool any = stdinIsTerminal() ? typedHidden(prompts, label, line) : readLine(line);
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line);
}

QString readNewPassword(QTextStream& prompts) {
    QString first;
    QString second;
    if (stdinIsTerminal()) {
        first = asTyped(typedHidden(prompts, QStringLiteral("Type in password:")));
        second = asTyped(typedHidden(prompts, QStringLiteral("Repeat for confirmation:")));
    } else {
        std::string line;
        readLine(line);
        first = second = asTyped(QString::fromLocal8Bit(line));
    }
    first = TrimTrailing(first);
    second = TrimTrailing(second);
    const users::PasswordProblem problem = users::passwordProblem(first, second);
    if (!problem.warning.isEmpty())
        throw Refusal(problem.warning);
    if (first.size() > kPasswordLength)
        throw Refusal(QStringLiteral("A password has at most %1 characters.").arg(kPasswordLength));
    return first;
}

}  // namespace ctl
