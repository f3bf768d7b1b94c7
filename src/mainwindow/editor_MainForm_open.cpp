// Opening documents: the window's file dialog seam (tests answer it) and its
// handlers, which hand the requests to the documents controller
// (mainwindow/controllers/KyDocumentsController).
#include <QFileDialog>

#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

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
    QFileDialog d(parent, request.title, request.folder, request.filter);
    d.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(request.save ? QFileDialog::AnyFile
                               : (request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (!request.defaultSuffix.isEmpty()) d.setDefaultSuffix(request.defaultSuffix);
    d.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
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
