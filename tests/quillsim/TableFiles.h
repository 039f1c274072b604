#pragma once
// Reading the simulator's table files directly (below the engine), to check what they hold.

#include <QList>
#include <QString>
#include <QVariantList>

#include "tables/PasswordSettings.h"
#include "tables/SqlFile.h"

struct Column {
    QString name;
    QString type;
    int keyPosition;  // 1-based position in the primary key, 0 when not a key field
};

inline QList<Column> columnsOf(tables::SqlFile& file, const QString& sqlTable) {
    QList<Column> columns;
    tables::SqlFile::Statement info(file, QStringLiteral("PRAGMA table_info(\"%1\")").arg(sqlTable));
    while (info.Step()) columns << Column{info.Column(1).toString(), info.Column(2).toString(), info.Column(5).toInt()};
    return columns;
}

inline QList<QVariantList> rowsOf(tables::SqlFile& file, const QString& sqlTable) {
    QList<QVariantList> rows;
    tables::SqlFile::Statement select(file, QStringLiteral("SELECT * FROM \"%1\"").arg(sqlTable));
    while (select.Step()) {
        QVariantList row;
        for (int i = 0; i < select.ColumnCount(); ++i) row << select.Column(i);
        rows << row;
    }
    return rows;
}

inline QString schemaSql(tables::SqlFile& file) {
    tables::SqlFile::Statement select(file, QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master"));
    select.Step();
    return select.Column(0).toString();
}
