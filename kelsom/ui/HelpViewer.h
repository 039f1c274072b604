#pragma once
// The help viewer: a non-modal window that shows one topic of the help file, rendered from its
// Markdown, with the list of all topics to move between. A missing file or topic is said plainly in
// the viewer itself. ShowHelp(context) is what the windows' Help buttons call.

#include <QWidget>

#include "ui/HelpFile.h"

class QListWidget;
class QTextBrowser;
class QUrl;

namespace ui {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // (Re)reads the help file; the topic list follows it.
    void loadFile(const QString& path);
    // Shows the topic of that number, or a message when the file or the topic is missing.
    void showTopic(int number);
    // The number of the topic shown; 0 while a message is shown instead.
    int currentTopic() const { return m_current; }

    const HelpFile& helpFile() const { return m_file; }
    QTextBrowser* browser() const { return m_browser; }
    QListWidget* topicList() const { return m_list; }

private:
    void showMessage(const QString& text);
    void openLink(const QUrl& url);

    HelpFile m_file;
    int m_current = 0;
    QListWidget* m_list;
    QTextBrowser* m_browser;
};

// The help file: "KELSOM.HLP" in the program's directory, or in the installation's data directory
// (share/kelsom) when the program's directory has none, unless set (windows set it as they show, tests
// point it at their own file).
void SetHelpFile(const QString& path);
QString HelpFilePath();
QString DefaultHelpFile();

// Opens the help viewer at the topic of that number and returns it. The program has one viewer
// window; while a modal dialog is open the viewer belongs to that dialog, so it can be used beside it.
HelpViewer* ShowHelp(int context);

}  // namespace ui
