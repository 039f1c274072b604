#pragma once
// The one window of "netdir": shows the network control directory recorded in NETDIR.INI, lets the
// administrator type or browse for another, and records it.

#include <QDialog>

class QLineEdit;
class QLabel;

class NetDirWindow : public QDialog {
    Q_OBJECT
public:
    // readPath: the NETDIR.INI read now; writePath: where the new value goes (the same file, or the
    // administrator's own when the workstation's may not be changed).
    NetDirWindow(const QString& readPath, const QString& writePath, QWidget* parent = nullptr);

    QLineEdit* edDirectory() const { return m_edDirectory; }
    QLabel* lblStatus() const { return m_lblStatus; }

    // Checks the typed directory (creating it on request) and records it. Returns true when recorded.
    bool save();

private:
    void browse();

    QString m_writePath;
    QLineEdit* m_edDirectory;
    QLabel* m_lblStatus;
};
