#include "Sharing.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>
#include <cerrno>
#include <cstring>

#include "EngineError.h"

namespace tables {

namespace {

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    while (!file.atEnd()) lines << QString::fromUtf8(file.readLine()).trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString newIdentity() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

// The lines of an identity file, making it with `content` when it does not exist. The file appears
// whole or not at all (written aside, then linked into place), so that two workstations starting at
// once agree on whichever came first.
QStringList readOrMake(const QString& path, const QString& content, const QString& what) {
    QStringList lines = readLines(path);
    if (!lines.isEmpty())
        return lines;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray aside = target + ".new-" + QByteArray::number(::getpid()) + "-" +
                             QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
    const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EngineError(QStringLiteral("The %1 cannot be recorded in %2 (%3).")
                              .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray bytes = content.toUtf8();
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);  // every workstation's user reads it, whatever this session's umask
    ::close(fd);
    const bool linked = written && ::link(aside.constData(), target.constData()) == 0;
    const int linkError = errno;
    ::unlink(aside.constData());
    if (!linked && (!written || linkError != EEXIST))
        throw EngineError(QStringLiteral("The %1 cannot be recorded in %2.").arg(what, QDir::toNativeSeparators(path)));
    lines = readLines(path);
    if (lines.isEmpty())
        throw EngineError(QStringLiteral("The %1 in %2 cannot be read.").arg(what, QDir::toNativeSeparators(path)));
    return lines;
}

}  // namespace

QString ShareDataDirectory(const QString& dataDir, const QString& netDir) {
    const QString netId =
        readOrMake(netDir + QLatin1Char('/') + QLatin1String(kNetDirIdentityFile), newIdentity() + QLatin1Char('\n'),
                   QStringLiteral("identity of the network control directory"))
            .first();
    const QStringList record =
        readOrMake(dataDir + QLatin1Char('/') + QLatin1String(kDataDirIdentityFile),
                   newIdentity() + QLatin1Char('\n') + netId + QLatin1Char('\n') + netDir + QLatin1Char('\n'),
                   QStringLiteral("identity of the data directory"));
    if (record.size() < 2 || record[0].isEmpty())
        throw EngineError(QStringLiteral("The identity of the data directory in %1 is damaged.")
                              .arg(QDir::toNativeSeparators(dataDir + QLatin1Char('/') + kDataDirIdentityFile)));
    if (record[1] != netId) {
        const QString recorded = record.value(2).isEmpty() ? record[1] : record[2];
        throw EngineError(
            QStringLiteral("The tables in %1 are shared through the network control directory %2, not through %3, "
                           "which this program is set to use. Every workstation must name the same network "
                           "control directory; otherwise their locks do not meet.")
                .arg(QDir::toNativeSeparators(dataDir), QDir::toNativeSeparators(recorded),
                     QDir::toNativeSeparators(netDir)));
    }
    return record[0];
}

}  // namespace tables
