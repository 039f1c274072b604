#include "common/Utilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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
