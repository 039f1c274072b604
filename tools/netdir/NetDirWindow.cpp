/*
 * Builds the dialog that shows the network control directory read from one settings file and
 * records an edited value into another. The constructor fills the line edit from ReadNetDir on
 * readPath and keeps writePath for save. OK runs save and closes the dialog only when save returns
 * true; Cancel just rejects. save trims the text, refuses empty or relative paths, normalizes the
 * path, offers to create a missing directory, then writes it with WriteNetDir.
 */
#include "NetDirWindow.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "NetDirIni.h"

NetDirWindow::NetDirWindow(const QString& readPath, const QString& writePath, QWidget* parent)
    : QDialog(parent), m_writePath(writePath) {
    setWindowTitle(tr("Network control directory"));
    auto* intro = new QLabel(tr("Every workstation that runs Quillary or Kelsom must use the same shared network "
                                "control directory: the table engine keeps its lock files there.\n\n"
                                "Enter the full path of that directory on this workstation:"));
    intro->setWordWrap(true);
    // Trimmed so stray spaces stored in the file do not show; the field starts empty when the
    // file, section or key is missing.
    m_edDirectory = new QLineEdit(netdir::ReadNetDir(readPath).trimmed());
    m_edDirectory->setMinimumWidth(380);
    auto* btBrowse = new QPushButton(tr("&Browse..."));
    connect(btBrowse, &QPushButton::clicked, this, &NetDirWindow::browse);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edDirectory, 1);
    row->addWidget(btBrowse);
    m_lblStatus = new QLabel(tr("Settings file: %1").arg(writePath));
    m_lblStatus->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // A failed save leaves the dialog open, so the user can correct the path; its warning has
    // already been shown.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(row);
    layout->addWidget(m_lblStatus);
    layout->addWidget(buttons);
    // Fixed from the layout's size hint, so it must come after every widget has been added.
    setFixedSize(sizeHint());
}

void NetDirWindow::browse() {
    // The chooser starts at the typed path; cancelling it returns empty text, which keeps what was
    // typed.
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Network control directory"), m_edDirectory->text());
    if (!chosen.isEmpty()) m_edDirectory->setText(chosen);
}

bool NetDirWindow::save() {
    QString directory = m_edDirectory->text().trimmed();
    if (directory.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), tr("Enter the full path of the network control directory."));
        m_edDirectory->setFocus();
        return false;
    }
    if (QDir::isRelativePath(directory)) {
        QMessageBox::warning(this, windowTitle(), tr("Enter a full path, starting with \"/\"."));
        m_edDirectory->setFocus();
        return false;
    }
    // For example, "/srv//net/./ctl/" becomes "/srv/net/ctl", and that form is what gets written.
    directory = QDir::cleanPath(directory);
    if (!QFileInfo(directory).isDir()) {
        const auto answer = QMessageBox::question(this, windowTitle(),
                                                  tr("The directory %1 does not exist. Create it?").arg(directory));
        // mkpath runs only on Yes. A No returns quietly; only a Yes whose mkpath failed shows a
        // warning.
        if (answer != QMessageBox::Yes || !QDir().mkpath(directory)) {
            if (answer == QMessageBox::Yes)
                QMessageBox::warning(this, windowTitle(), tr("Could not create the directory %1.").arg(directory));
            m_edDirectory->setFocus();
            return false;
        }
    }
    QString error;
    if (!netdir::WriteNetDir(m_writePath, directory, &error)) {
        QMessageBox::warning(this, windowTitle(), error);
        return false;
    }
    // The field then shows the cleaned path that was written, not what was typed.
    m_edDirectory->setText(directory);
    return true;
}
