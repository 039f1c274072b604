#include "common/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

void Delay(qint32 milliseconds) {
    if (milliseconds <= 0) return;
    // The pause runs in an event loop of its own: window messages, paints and timers are handled as
    // they arrive, and between them the thread sleeps instead of spinning the CPU. A timer can fire a
    // little early, so the loop runs again for whatever is left.
    QElapsedTimer elapsed;
    elapsed.start();
    if (!QCoreApplication::instance()) {
        QThread::msleep(ulong(milliseconds));
        return;
    }
    for (qint64 left = milliseconds; left > 0; left = milliseconds - elapsed.elapsed()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(left));
        loop.exec(QEventLoop::AllEvents);
    }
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
