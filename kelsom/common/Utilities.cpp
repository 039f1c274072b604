#include "common/Utilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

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

bool CopyDataFile(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QFile out(destination);
    // Unbuffered, so that a write that cannot be completed shows at once as a short count instead of
    // surfacing later at close.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return false;

    char buffer[2048];
    for (;;) {
        const qint64 read = in.read(buffer, sizeof buffer);
        if (read < 0) return false;  // read error: what was copied so far is incomplete
        if (read == 0) break;
        if (out.write(buffer, read) != read) return false;  // disk full, quota, device error
    }
    in.close();
    out.close();
    return out.error() == QFileDevice::NoError;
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
