// A second process for the grid tests: writes to a table file as another workstation would while the
// grid shows it. Reads lines from standard input:
//   insert FROM TO STEP   inserts the records "K" + four digits for FROM, FROM+STEP, ... up to TO
// and answers each with "done" (or "error: <message>").
//   grid_writer TABLE-FILE

#include <sqlcipher/sqlite3.h>
#include <QString>
#include <QStringList>
#include <iostream>
#include <string>

#include "tables/EngineError.h"
#include "tables/SqlFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: grid_writer TABLE-FILE" << std::endl;
        return 2;
    }
    try {
        tables::SqlFile file(QString::fromLocal8Bit(argv[1]), QString());
        sqlite3_busy_timeout(file.handle(), 5000);
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(' ');
            if (words.value(0) != QLatin1String("insert") || words.size() != 4)
                continue;
            const int from = words[1].toInt(), to = words[2].toInt(), step = words[3].toInt();
            file.Exec(QStringLiteral("BEGIN IMMEDIATE"));
            tables::SqlFile::Statement insert(file, QStringLiteral("INSERT INTO items (Code, Name) VALUES (?1, ?2)"));
            for (int n = from; n <= to; n += step) {
                const QString code = QStringLiteral("K%1").arg(n, 4, 10, QLatin1Char('0'));
                insert.Bind(1, code);
                insert.Bind(2, QStringLiteral("added ") + code);
                insert.Step();
                insert.Reset();
            }
            file.Exec(QStringLiteral("COMMIT"));
            std::cout << "done" << std::endl;
        }
    } catch (const tables::EngineError& error) {
        std::cout << "error: " << error.message().toStdString() << std::endl;
        return 1;
    }
    return 0;
}
