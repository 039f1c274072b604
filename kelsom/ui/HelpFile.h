#pragma once
// The help file "KELSOM.HLP": Markdown text in numbered topics. Each topic starts with a line
// "# <number> <title>" and runs to the next such line; text before the first topic is ignored.

#include <QList>
#include <QString>

namespace ui {

struct HelpTopic {
    int number = 0;
    QString title;
    QString body;  // the Markdown text under the topic's heading line
};

class HelpFile {
public:
    // Reads and parses a help file; error() says why when it cannot be read.
    static HelpFile load(const QString& path);
    static QList<HelpTopic> parse(const QString& text);

    bool isLoaded() const { return m_loaded; }
    const QString& path() const { return m_path; }
    const QString& error() const { return m_error; }
    const QList<HelpTopic>& topics() const { return m_topics; }
    // The topic of that number, nullptr when the file has none.
    const HelpTopic* topic(int number) const;

private:
    QString m_path;
    QString m_error;
    bool m_loaded = false;
    QList<HelpTopic> m_topics;
};

}  // namespace ui
