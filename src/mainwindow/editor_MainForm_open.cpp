// Opening documents: the window's file dialog seam (tests answer it) and its
// handlers, which hand the requests to the documents controller
// (mainwindow/controllers/KyDocumentsController).
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// The open dialog that also takes a name typed for a file not there yet: the
// open asks whether to create it.  Existing files are picked as usual.
class NewNameOpenDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void enableNewNames()
    {
        m_newNames = true;
        // The dialog greys Open for a name it cannot find: a name in a folder that exists may be opened.
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *box = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *open = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (!edit || !open) return;
        connect(edit, &QLineEdit::textChanged, open, [this, open] {
            if (!open->isEnabled() && newNameTyped()) open->setEnabled(true);
        });
    }
    void accept() override
    {
        if (m_newNames && newNameTyped()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    // One name typed that names no file or folder, in a folder that exists.
    bool newNameTyped() const
    {
        const QStringList files = selectedFiles();
        if (files.size() != 1) return false;
        const QFileInfo f(files.first());
        return !f.fileName().isEmpty() && !f.exists() && f.dir().exists();
    }

    bool m_newNames = false;
};

KyFileDialogAnswerer &answerer()
{
    static KyFileDialogAnswerer a;
    return a;
}

} // namespace

void TQVLMWForm::setFileDialogAnswerer(KyFileDialogAnswerer a) { answerer() = std::move(a); }

KyFileDialogAnswer TQVLMWForm::runFileDialog(const KyFileDialogRequest &request)
{
    return runFileDialogFor(this, request);
}

KyFileDialogAnswer TQVLMWForm::runFileDialogFor(QWidget *parent, const KyFileDialogRequest &request)
{
    if (answerer()) return answerer()(request);
    KyFileDialogAnswer answer;
    NewNameOpenDialog d(parent, request.title, request.folder, request.filter);
    d.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(request.save ? QFileDialog::AnyFile
                               : (request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (!request.defaultSuffix.isEmpty()) d.setDefaultSuffix(request.defaultSuffix);
    d.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.save && request.newNames) d.enableNewNames();
    if (!request.fileName.isEmpty()) d.selectFile(request.fileName);
    const QStringList filters = d.nameFilters();
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        d.selectNameFilter(filters.at(request.filterIndex - 1));
    if (d.exec() != QDialog::Accepted) return answer;
    answer.accepted = true;
    answer.files = d.selectedFiles();
    answer.filterIndex = int(d.nameFilters().indexOf(d.selectedNameFilter())) + 1;
    return answer;
}

int TQVLMWForm::addNewFileTab(const StrStore &name) { return controllers().documents().addNewFileTab(name); }

int TQVLMWForm::addNewFileTab(AddNewFileTabArgsClass &args) { return controllers().documents().addNewFileTab(args); }

// ---------------------------------------------------------------------------
// commands

void TQVLMWForm::OnDragDrop(const QStringList &paths) { controllers().documents().openDropped(paths); }
