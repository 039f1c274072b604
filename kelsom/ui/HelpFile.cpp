/*
 * Reads a help file as UTF-8 and splits it into numbered topics by scanning line by line for
 * heading lines; topic() then searches the parsed list in order.
 */
#include "ui/HelpFile.h"

#include <QFile>
#include <QRegularExpression>

namespace ui {

HelpFile HelpFile::load(const QString& path) {
    HelpFile file;
    file.m_path = path;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.m_error = in.errorString();
        return file;
    }
    file.m_topics = parse(QString::fromUtf8(in.readAll()));
    file.m_loaded = true;
    return file;
}

QList<HelpTopic> HelpFile::parse(const QString& text) {
    // A heading is '#', blanks, digits, then an optional title: '# 1200 Posting' gives topic 1200
    // titled 'Posting', while '## 12' and '# 12a' do not match and stay body text.
    static const QRegularExpression heading(QStringLiteral("^#[ \\t]+(\\d+)(?:[ \\t]+(.*?))?[ \\t]*$"));
    QList<HelpTopic> topics;
    QStringList body;
    auto finish = [&] {
        // Blank lines at either end of a topic are dropped before its body is joined.
        if (topics.isEmpty())
            return;
        while (!body.isEmpty() && body.last().trimmed().isEmpty()) body.removeLast();
        while (!body.isEmpty() && body.first().trimmed().isEmpty()) body.removeFirst();
        topics.last().body = body.join(QLatin1Char('\n'));
        body.clear();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QRegularExpressionMatch match = heading.match(line);
        bool ok = false;
        const int number = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        // A heading whose number overflows int fails toInt and is kept as an ordinary body line.
        if (ok) {
            finish();
            topics.append(HelpTopic{number, match.captured(2), QString()});
        } else if (!topics.isEmpty()) {
            body.append(line);
        }
    }
    finish();
    return topics;
}

const HelpTopic* HelpFile::topic(int number) const {
    for (const HelpTopic& t : m_topics) {
        if (t.number == number)
            return &t;
    }
    return nullptr;
}

}  // namespace ui
