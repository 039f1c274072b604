/*
 * Runs the single help window: ShowHelp keeps one viewer in a guarded pointer, reparents it under
 * any running modal dialog, reloads the file and shows a topic. List clicks, list moves and links
 * all lead to showTopic, which sets the list's selection under a signal blocker so the two never
 * call each other back.
 */
#include "ui/HelpViewer.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>

#include "common/Locations.h"

namespace ui {

namespace {

QString& helpFileSetting() {
    // Empty until SetHelpFile is called; HelpFilePath then falls back to the default location.
    static QString path;
    return path;
}

QPointer<HelpViewer>& theViewer() {
    // QPointer turns null once the viewer is deleted, on close or with its owner dialog, so
    // ShowHelp then builds a new one.
    static QPointer<HelpViewer> viewer;
    return viewer;
}

}  // namespace

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Kelsom Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Help never keeps the program running: it ends when the main window closes, help open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_list = new QListWidget(this);
    m_browser = new QTextBrowser(this);
    // Links are handled here: "#1200" or "topic:1200" move to that topic, nothing else is opened.
    m_browser->setOpenLinks(false);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_list);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    m_list->setMinimumWidth(18 * em);
    resize(70 * em, 40 * fontMetrics().height());
    splitter->setSizes({22 * em, 48 * em});

    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showTopic(item->data(Qt::UserRole).toInt()); });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Null when the list empties; an item for the topic already shown is not rendered again.
        if (item && item->data(Qt::UserRole).toInt() != m_current)
            showTopic(item->data(Qt::UserRole).toInt());
    });
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpViewer::openLink);
}

void HelpViewer::loadFile(const QString& path) {
    m_file = HelpFile::load(path);
    m_current = 0;
    // Blocked so clearing and refilling the list does not fire currentItemChanged and show topics
    // on its own.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const HelpTopic& topic : m_file.topics()) {
        auto* item = new QListWidgetItem(QStringLiteral("%1  %2").arg(topic.number).arg(topic.title), m_list);
        item->setData(Qt::UserRole, topic.number);
    }
}

void HelpViewer::showTopic(int number) {
    if (!m_file.isLoaded()) {
        showMessage(tr("The help file \"%1\" could not be opened: %2.")
                        .arg(QDir::toNativeSeparators(m_file.path()), m_file.error()));
        return;
    }
    const HelpTopic* topic = m_file.topic(number);
    if (!topic) {
        showMessage(tr("There is no help topic %1 in the help file \"%2\".")
                        .arg(number)
                        .arg(QDir::toNativeSeparators(m_file.path())));
        return;
    }
    m_current = number;
    m_browser->setMarkdown(QStringLiteral("# %1\n\n%2").arg(topic->title, topic->body));
    setWindowTitle(tr("Kelsom Help - %1").arg(topic->title));
    const QSignalBlocker blocker(m_list);
    // The loop does not stop at the first match, so with duplicate numbers the last matching row
    // ends up selected.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toInt() == number)
            m_list->setCurrentRow(row);
    }
}

void HelpViewer::showMessage(const QString& text) {
    m_current = 0;
    m_browser->setPlainText(text);
    setWindowTitle(tr("Kelsom Help"));
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(-1);
}

void HelpViewer::openLink(const QUrl& url) {
    bool ok = false;
    int number = 0;
    // 'topic:1200' gives path '1200'; '#1200' has no scheme or path, only the fragment '1200'. Any
    // other URL, or text that is not a number, leaves ok false and is ignored.
    if (url.scheme() == QLatin1String("topic"))
        number = url.path().toInt(&ok);
    else if (url.scheme().isEmpty() && url.path().isEmpty())
        number = url.fragment().toInt(&ok);
    if (ok)
        showTopic(number);
}

void SetHelpFile(const QString& path) {
    helpFileSetting() = path;
}

QString DefaultHelpFile() {
    return InstallLocations::forThisProgram().helpFile();
}

QString HelpFilePath() {
    return helpFileSetting().isEmpty() ? DefaultHelpFile() : helpFileSetting();
}

HelpViewer* ShowHelp(int context) {
    // A window outside an application-modal dialog cannot take input while the dialog runs, so the
    // viewer is made a window of the dialog that asked for help (and goes when that dialog goes).
    QWidget* owner = QApplication::activeModalWidget();
    QPointer<HelpViewer>& viewer = theViewer();
    // setParent hides the widget, which is why show() follows below in every case.
    if (viewer && viewer->parentWidget() != owner) {
        viewer->setParent(owner, Qt::Window);
    }
    if (!viewer)
        viewer = new HelpViewer(owner);
    // The file is read again on every call, so changes to it show without a restart.
    viewer->loadFile(HelpFilePath());
    viewer->showTopic(context);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

}  // namespace ui
