#include "Sharing.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>
#include <cerrno>
#include <cstring>

#include "EngineError.h"

namespace tables {

namespace {

const QString kNetIdWhat = QStringLiteral("identity of the network control directory");
const QString kDataIdWhat = QStringLiteral("identity of the data directory");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString netIdPath(const QString& netDir) {
    return netDir + QLatin1Char('/') + QLatin1String(kNetDirIdentityFile);
}

QString recordPath(const QString& dataDir) {
    return dataDir + QLatin1Char('/') + QLatin1String(kDataDirIdentityFile);
}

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

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes content to a file beside path, synced and readable by every workstation's user whatever this
// session's umask. The name of the file written, or an empty text (and *error) when it cannot be.
QByteArray writeAside(const QString& path, const QString& content, QString* error) {
    const QByteArray aside = QFile::encodeName(path) + ".new-" + QByteArray::number(::getpid()) + "-" +
                             QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
    const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errnoText();
        return {};
    }
    const QByteArray bytes = content.toUtf8();
    bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (!written)
        *error = errno ? errnoText() : QStringLiteral("the file could not be written whole");
    if (written && ::fsync(fd) != 0) {
        *error = errnoText();
        written = false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
        ::unlink(aside.constData());
        return {};
    }
    return aside;
}

// The lines of an identity file, making it with `content` when it does not exist. The file appears
// whole or not at all (written aside, then linked into place), so that two workstations starting at
// once agree on whichever came first.
QStringList readOrMake(const QString& path, const QString& content, const QString& what) {
    QStringList lines = readLines(path);
    if (!lines.isEmpty())
        return lines;
    QString why;
    const QByteArray aside = writeAside(path, content, &why);
    if (aside.isEmpty())
        throw EngineError(QStringLiteral("The %1 cannot be recorded in %2 (%3).").arg(what, native(path), why));
    const bool linked = ::link(aside.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(aside.constData());
    if (!linked && linkError != EEXIST)
        throw EngineError(QStringLiteral("The %1 cannot be recorded in %2 (%3).")
                              .arg(what, native(path), QString::fromLocal8Bit(std::strerror(linkError))));
    lines = readLines(path);
    if (lines.isEmpty())
        throw EngineError(QStringLiteral("The %1 in %2 cannot be read.").arg(what, native(path)));
    return lines;
}

// The data directory's record: the installation's identity, the identity of its network control
// directory and (since that was recorded) its path. Raises when it is there but damaged.
void checkRecord(const QStringList& record, const QString& dataDir) {
    if (record.size() < 2 || record[0].isEmpty() || record[1].isEmpty())
        throw EngineError(QStringLiteral("The identity of the data directory in %1 is damaged.")
                              .arg(native(recordPath(dataDir))));
}

// Whether `recorded` (a path written down by some workstation) names netDir here: the same path, or
// another path of the same directory.
bool sameDirectory(const QString& recorded, const QString& netDir) {
    if (recorded.isEmpty())
        return false;
    if (QDir::cleanPath(recorded) == QDir::cleanPath(netDir))
        return true;
    struct stat a {}, b {};
    return ::stat(QFile::encodeName(recorded).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(netDir).constData(), &b) == 0 && S_ISDIR(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Every refusal names each directory once and ends with what to do.
[[noreturn]] void refuse(const QString& dataDir, const QString& netDir, const QStringList& record) {
    const QString recorded = record.value(2);
    QString text;
    if (sameDirectory(recorded, netDir)) {
        // The recorded directory, holding the identity of another one: replaced, or copied over.
        text = QStringLiteral("The network control directory %1 holds the identity (NETCTL.ID) of another network "
                              "control directory than the one the tables in %2 were shared through, so the locks "
                              "of the workstations that still use that one would not meet.")
                   .arg(native(netDir), native(dataDir));
    } else if (!recorded.isEmpty()) {
        text = QStringLiteral("The tables in %1 are shared through the network control directory %2, not through %3, "
                              "which this program is set to use. Every workstation must name the same network "
                              "control directory, otherwise their locks do not meet: run netdir to name the former "
                              "here.")
                   .arg(native(dataDir), native(recorded), native(netDir));
    } else {
        text = QStringLiteral("The tables in %1 are shared through another network control directory than %2, "
                              "which this program is set to use. Every workstation must name the same network "
                              "control directory, otherwise their locks do not meet: run netdir to name that one "
                              "here.")
                   .arg(native(dataDir), native(netDir));
    }
    throw EngineError(text + QStringLiteral(" If the tables are to be shared through the directory this program is "
                                            "set to use from now on, run \"kelsomctl record-netdir\" while nobody "
                                            "uses them."));
}

}  // namespace

QString ShareDataDirectory(const QString& dataDir, const QString& netDir) {
    const QStringList netLines = readLines(netIdPath(netDir));
    QStringList record = readLines(recordPath(dataDir));
    if (!record.isEmpty()) {
        checkRecord(record, dataDir);
        if (!netLines.isEmpty()) {
            if (netLines.first() == record[1])
                return record[0];
            refuse(dataDir, netDir, record);
        }
        // The identity file is gone (the directory was emptied of stale files). Only the directory that
        // the record names gets it back; any other is refused with nothing written into it.
        if (!sameDirectory(record.value(2), netDir))
            refuse(dataDir, netDir, record);
        if (readOrMake(netIdPath(netDir), record[1] + QLatin1Char('\n'), kNetIdWhat).first() != record[1])
            refuse(dataDir, netDir, record);
        return record[0];
    }
    // The data directory's first use (or its record was removed on purpose): it is recorded as served
    // by netDir, whose identity is made too when it has none yet.
    const QString netId =
        netLines.isEmpty() ? readOrMake(netIdPath(netDir), newIdentity() + QLatin1Char('\n'), kNetIdWhat).first()
                           : netLines.first();
    record = readOrMake(recordPath(dataDir),
                        newIdentity() + QLatin1Char('\n') + netId + QLatin1Char('\n') + netDir + QLatin1Char('\n'),
                        kDataIdWhat);
    checkRecord(record, dataDir);
    if (record[1] != netId)  // another workstation recorded it at the same moment, through another one
        refuse(dataDir, netDir, record);
    return record[0];
}

bool RecordNetworkControlDirectory(const QString& dataDir, const QString& netDir, bool* alreadyRecorded,
                                   QString* error) {
    *alreadyRecorded = false;
    error->clear();
    const QStringList record = readLines(recordPath(dataDir));
    const QStringList netLines = readLines(netIdPath(netDir));
    if (record.size() >= 2 && !record[0].isEmpty() && !netLines.isEmpty() && netLines.first() == record[1]) {
        *alreadyRecorded = true;
        return true;
    }
    QString netId;
    try {
        netId = readOrMake(netIdPath(netDir), newIdentity() + QLatin1Char('\n'), kNetIdWhat).first();
    } catch (const EngineError& e) {
        *error = e.message();
        return false;
    }
    // The installation keeps its identity, so its lock files keep their names.
    const QString installation = record.value(0).isEmpty() ? newIdentity() : record[0];
    const QString target = recordPath(dataDir);
    QString why;
    const QByteArray aside = writeAside(
        target, installation + QLatin1Char('\n') + netId + QLatin1Char('\n') + netDir + QLatin1Char('\n'), &why);
    if (aside.isEmpty() || ::rename(aside.constData(), QFile::encodeName(target).constData()) != 0) {
        if (!aside.isEmpty()) {
            why = errnoText();
            ::unlink(aside.constData());
        }
        *error = QStringLiteral("The %1 cannot be recorded in %2 (%3).").arg(kDataIdWhat, native(target), why);
        return false;
    }
    return true;
}

QStringList TablesHeldThrough(const QString& dataDir, const QString& netDir) {
    const QStringList record = readLines(recordPath(dataDir));
    if (record.isEmpty() || record[0].isEmpty())
        return {};  // never shared: no lock file of it can exist
    QStringList directories{netDir};
    if (!record.value(2).isEmpty() && !sameDirectory(record[2], netDir) && QFileInfo(record[2]).isDir())
        directories << record[2];
    QStringList held;
    for (const QString& directory : directories) {
        const QStringList lockFiles =
            QDir(directory).entryList({record[0] + QStringLiteral("-*.lck")}, QDir::Files | QDir::Hidden);
        for (const QString& name : lockFiles) {
            const int fd = ::open(QFile::encodeName(QDir(directory).filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Any lock on any byte of the file: a table open, a record being edited, a slot taken. This
            // session holds none of them, so whatever is found is another session's.
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = 0;
            probe.l_len = 0;
            const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
            ::close(fd);
            if (locked) {
                held << QStringLiteral("A table of %1 is open through the network control directory %2.")
                            .arg(native(dataDir), native(directory));
                break;
            }
        }
    }
    return held;
}

}  // namespace tables
