/*
 * Finds the directory where benchmarks keep their data, reads the server's connection string from
 * the environment, adds up a PostgreSQL server's processor time from /proc, and runs the
 * registered benchmarks. ServerProcessorMs goes from a backend's pid to its parent, then to every
 * process whose parent that is, and sums their clock ticks.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <unistd.h>
#include <cstdio>

namespace bench {

// An empty KELSOM_BENCH_DIR counts as unset. The fallback for a binary in build/bin resolves to
// build/bench-data/name.
QString DataDir(const char* name) {
    const QString configured = qEnvironmentVariable("KELSOM_BENCH_DIR");
    if (!configured.isEmpty())
        return configured + QLatin1Char('/') + QLatin1String(name);
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/") + QLatin1String(name))
        .absolutePath();
}

QString ServerConnInfo() {
    return qEnvironmentVariable("KELSOM_BENCH_PG");
}

namespace {

// Fields of /proc/PID/stat after the command's closing parenthesis: [1] is the parent's pid, [11]
// to [14] utime, stime, cutime, cstime in clock ticks.
QList<QByteArray> statFields(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The search takes the last parenthesis because the command name itself may contain one.
    // Skipping it and the space after it puts the state field at index 0.
    const int close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

}  // namespace

double ServerProcessorMs(qint64 backendPid) {
    const QList<QByteArray> backend = statFields(backendPid);
    if (backend.size() < 15)
        return 0;
    const qint64 postmaster = backend[1].toLongLong();
    const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QList<QByteArray> own = statFields(postmaster);
    if (own.size() < 15)
        return 0;
    // The postmaster's cutime and cstime cover the children it has already reaped, while live
    // children are added below with utime and stime only. With 100 ticks a second, 250 ticks give
    // 2500 ms.
    qint64 ticks = own[11].toLongLong() + own[12].toLongLong() + own[13].toLongLong() + own[14].toLongLong();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == postmaster)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() >= 15 && fields[1].toLongLong() == postmaster)
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return double(ticks) * msPerTick;
}

// The application object is made first so that applicationDirPath, which DataDir uses, works
// inside the benchmarks.
int RunAll(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!ServerConnInfo().isEmpty())
        std::fprintf(stderr, "server mode: tables on the PostgreSQL server of KELSOM_BENCH_PG (%s)\n",
                     qPrintable(ServerConnInfo()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
