#include "common/DataPaths.h"

#include <QDate>
#include <QRandomGenerator>
#include <cmath>

#include "common/Clock.h"
#include "common/Utilities.h"
#include "tables/Session.h"

QString AliasPath(const QString& alias) { return AliasPath(alias, tables::Session::Default()); }

QString AliasPath(const QString& alias, const tables::Session& session) {
    QString result;
    // No early exit: the last matching line wins. The engine takes "path=" as well as "PATH=" for
    // the alias's directory, so this look-up does too: both must name the same data directory.
    for (const QString& line : session.GetAliasParams(alias)) {
        if (line.contains(QLatin1String("PATH="), Qt::CaseInsensitive)) result = line.mid(5);
    }
    return result;
}

QString JoinPath(const QString& directory, const QString& fileName) {
    if (IsBlank(directory)) return fileName;
    if (directory.endsWith(QLatin1Char('/'))) return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}

QString EncodeBase25(qint32 number, int width) {
    if (width <= 0) return QString();
    // Digits from the least significant end, so that no power of 25 is ever formed (a width beyond
    // 13 would overflow one); the most significant place keeps whatever is left, as a wider number
    // simply would not fit.
    qint64 remaining = number < 0 ? -qint64(number) : qint64(number);
    QString text(width, QLatin1Char('A'));
    for (int position = width - 1; position >= 0 && remaining > 0; --position) {
        const qint64 digit = position == 0 ? remaining : remaining % 25;
        text[position] = QChar(char16_t(65 + digit));
        remaining = position == 0 ? 0 : remaining / 25;
    }
    return text;
}

QString NewTwinfoldKey() {
    // Days since 1 January 2000 (day 36526 from 30 December 1899), from the clock reading that stamps
    // journal entries: cheaper than a local QDateTime, and thousands of keys are made in a row.
    constexpr qint64 kFirstDay = 36526;
    const qint64 dayCount = qint64(std::floor(ReadClock().localDays)) - kFirstDay;
    // Written into one string of 24 letters, each group as EncodeBase25(value, 4) gives it: a pass
    // makes a key for each of thousands of records.
    QString key(24, QLatin1Char('A'));
    QChar* letters = key.data();
    auto put = [&](int group, qint64 value) {
        qint64 remaining = value < 0 ? -value : value;
        for (int position = 3; position >= 0 && remaining > 0; --position) {
            const qint64 digit = position == 0 ? remaining : remaining % 25;
            letters[group * 4 + position] = QChar(char16_t(65 + digit));
            remaining = position == 0 ? 0 : remaining / 25;
        }
    };
    put(0, qint32(dayCount));
    // The system-wide generator is seeded from the operating system's entropy source, so keys made by
    // different workstations in the same millisecond do not repeat each other's sequence. The five
    // draws are taken in one call (the generator is locked once) and each is scaled to 0..99998 as
    // QRandomGenerator::bounded scales a draw.
    quint32 draws[5];
    QRandomGenerator::global()->fillRange(draws);
    for (int group = 1; group <= 5; ++group)
        put(group, qint32((quint64(draws[group - 1]) * 99999u) >> 32));
    return key;
}
