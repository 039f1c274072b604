#pragma once
// What every benchmark program of Kelsom shares: where it keeps the data it makes once, and its main.

#include <QString>

namespace bench {

// The directory in which a benchmark keeps its data: $KELSOM_BENCH_DIR/name, else
// bench-data/name beside the build's bin/.
QString DataDir(const char* name);

// Runs the benchmarks registered in the program, with the Qt application object they need.
int RunAll(int argc, char** argv);

}  // namespace bench
