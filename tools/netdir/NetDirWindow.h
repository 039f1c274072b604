#pragma once
// The one window of "netdir": shows the network control directory recorded in NETDIR.INI beside the
// program, lets the administrator type or browse for another, and records it.

#include <QDialog>

class QLineEdit;
class QLabel;

class NetDirWindow : public QDialog {
    Q_OBJECT
public:
    explicit NetDirWindow(const QString& programDir, QWidget* parent = nullptr);

    QLineEdit* edDirectory() const { return m_edDirectory; }
    QLabel* lblStatus() const { return m_lblStatus; }

    // Checks the typed directory (creating it on request) and records it. Returns true when recorded.
    bool save();

private:
    void browse();

    QString m_programDir;
    QLineEdit* m_edDirectory;
    QLabel* m_lblStatus;
};
