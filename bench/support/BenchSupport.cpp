#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace bench {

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
