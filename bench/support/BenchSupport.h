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

// Processor time (ms) spent so far by the server's processes on this machine: the postmaster that
// runs backend pid (any backend of it, such as pg_backend_pid()), its children alive now and those
// it has reaped. Taken before and after a run, the difference is the server's share of the run (its
// background workers included), which wall-clock time on a loaded machine does not show. 0 when the
// server is not a process of this machine.
double ServerProcessorMs(qint64 backendPid);

// Runs the benchmarks registered in the program, with the Qt application object they need.
int RunAll(int argc, char** argv);

}  // namespace bench
