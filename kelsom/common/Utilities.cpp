#include "common/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>

void Delay(qint32 milliseconds) {
    if (milliseconds <= 0) return;
    // A busy wait on purpose: every round handles whatever events are pending, so the windows stay
    // responsive for the whole pause, and no round sleeps.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString TrimTrailing(const QString& text) {
    qsizetype length = text.size();
    while (length > 0 && text.at(length - 1).unicode() <= 32) --length;
    return text.left(length);
}

bool CopyDataFile(const QString& source, const QString& destination, QString* error) {
    if (error)
        error->clear();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The copy gets the source's access rights (not the umask's), also when it replaces a file.
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0)
        return false;
    const mode_t mode = sourceStat.st_mode & 07777;
    const int fd = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    QFile out;
    // Unbuffered, so that a write that cannot be completed shows at once as a short count instead of
    // surfacing later at close.
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (::fchmod(fd, mode) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));

    char buffer[2048];
    for (;;) {
        const qint64 read = in.read(buffer, sizeof buffer);
        // A read error: what was copied so far is incomplete.
        if (read < 0)
            return failed(QStringLiteral("the file cannot be read: ") + in.errorString());
        if (read == 0)
            break;
        if (out.write(buffer, read) != read) {
            // Disk full, quota, file-size limit, device error.
            return failed(QStringLiteral("the copy cannot be written: ") + out.errorString());
        }
    }
    in.close();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return failed(QStringLiteral("the copy cannot be written: ") + out.errorString());
    return true;
}

bool IsBlankChar(QChar c) {
    switch (c.unicode()) {
        case 32:
        case 13:
        case 10:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

bool IsBlank(const QString& text) {
    for (QChar c : text) {
        if (!IsBlankChar(c)) return false;
    }
    return true;
}
