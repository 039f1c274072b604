// kelsomctl: Kelsom's tasks from the command line, through the same flows as Kelsom's windows. No
// widget is ever made: a QCoreApplication is all it needs.

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "Program.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelsomctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ctl::runProgram(QCoreApplication::arguments(), out, err);
}
