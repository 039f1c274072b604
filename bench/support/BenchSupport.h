#pragma once
// What every benchmark program of Kelsom shares: where it keeps the data it makes once, and its main.

#include <QString>

namespace bench {

// The directory in which a benchmark keeps its data: $KELSOM_BENCH_DIR/name, else
// bench-data/name beside the build's bin/.
QString DataDir(const char* name);

// The database server that the benchmarks' server mode runs against: the libpq connection string in
// $KELSOM_BENCH_PG (bench/on-server sets it inside a throwaway server of its own), or empty.
QString ServerConnInfo();

// Runs the benchmarks registered in the program, with the Qt application object they need.
int RunAll(int argc, char** argv);

}  // namespace bench
