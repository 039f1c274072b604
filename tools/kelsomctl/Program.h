#pragma once
// kelsomctl's command line: finds the command by its words, parses the global and the command's
// options, shows --help, runs the command and turns how it ended into the exit code.
//
//     kelsomctl [--program-dir DIR] [--format text|tsv|json|jsonl] COMMAND... [options] [arguments]

#include <QStringList>
#include <QTextStream>

namespace ctl {

// arguments as the program got them (the first is the program's name). Returns the exit code.
int runProgram(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace ctl
