#pragma once
// The records the documents' commands and the main window pass about: the
// arguments and result of one open request, and what the file and encoding
// dialogs are asked, with the seams through which tests answer them.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "base/strings/StrStore.h"
#include "platform/KyCodePage.h"

class QTabBar;
class fileinfoclass;
class fileinfoextraclass;

// The argument and result record of one open request.
class AddNewFileTabArgsClass {
public:
    // Request flags.
    static constexpr unsigned FLAG_TEMPORARY_COPY = 0x1;
    static constexpr unsigned FLAG_AS_HTML = 0x2;
    static constexpr unsigned FLAG_TAKE_REQUEST = 0x4;
    static constexpr unsigned FLAG_NO_SCREENING = 0x8;
    static constexpr unsigned FLAG_FROM_COMMAND = 0x10; // a name beginning "http:"/"https:" is fetched
    static constexpr unsigned FLAG_FETCH_REQUEST = 0x20;
    static constexpr unsigned FLAG_NO_VALIDATE = 0x40;
    static constexpr unsigned FLAG_WB_SOURCE = 0x80;
    static constexpr unsigned FLAG_NO_PREVIEW = 0x100;
    static constexpr unsigned FLAG_NO_SELECT = 0x200;
    static constexpr unsigned FLAG_NO_RECENT = 0x400;
    static constexpr unsigned FLAG_MARK_SAVED = 0x800;
    static constexpr unsigned FLAG_QUIET = 0x1000;
    static constexpr unsigned FLAG_PLACEHOLDER = 0x2000;
    static constexpr unsigned FLAG_NO_FOREGROUND = 0x4000;
    static constexpr unsigned FLAG_FROM_RECENT = 0x8000;
    static constexpr unsigned FLAG_MULTI_OPEN = 0x10000;
    static constexpr unsigned FLAG_AS_JAVASCRIPT = 0x20000;
    // extraFlags.
    static constexpr unsigned EXTRA_VALIDATE = 0x1;

    AddNewFileTabArgsClass() = default;
    ~AddNewFileTabArgsClass();
    AddNewFileTabArgsClass(const AddNewFileTabArgsClass &) = delete;
    AddNewFileTabArgsClass &operator=(const AddNewFileTabArgsClass &) = delete;

    void set_filename(const StrStore &name);
    void set_fiecptr(fileinfoextraclass *request) { requestRecord = request; }
    fileinfoclass *addedfic() const { return addedDocument; }
    StrStore *tempstring() const { return tempFile; }

    StrStore statusText;
    fileinfoextraclass *fetchRequest = nullptr;
    QTabBar *tabControl = nullptr;
    codepage_t codePage = -1;
    unsigned flags = 0;
    StrStore *initialText = nullptr; // owned
    int32_t fileType = 0;
    int32_t dialogFilterIndex = 0;
    StrStore *baseHref = nullptr; // owned
    fileinfoclass *newDocument = nullptr;
    bool loadAgain = false;
    int32_t resultCode = 0;
    const char16_t *nameText = nullptr;
    unsigned selectFlags = 0;
    fileinfoextraclass *requestRecord = nullptr;
    fileinfoclass *addedDocument = nullptr;
    unsigned extraFlags = 0;
    StrStore *tempFile = nullptr; // owned
    StrStore *fileName = nullptr; // owned
};

// What a file dialog is asked, and the seam through which it is answered:
// tests install an answerer; without one the Qt dialog runs.
struct KyFileDialogRequest {
    bool save = false;
    bool multiSelect = false;
    bool confirmOverwrite = true; // false where the caller asks its own question
    bool newNames = false;        // an open takes a name not there yet: the caller offers to create it
    QString title, folder, fileName, filter, defaultSuffix;
    int filterIndex = 1;
};
struct KyFileDialogAnswer {
    bool accepted = false;
    QStringList files;
    int filterIndex = 1;
};
using KyFileDialogAnswerer = std::function<KyFileDialogAnswer(const KyFileDialogRequest &)>;

// What the encoding dialog is asked on saving, and its seam (as above).
struct KyEncodingRequest {
    QString title, path, text;
    codepage_t codePage = 65001;
    bool bom = false;
};
struct KyEncodingAnswer {
    bool accepted = false;
    QString path;
    codepage_t codePage = 65001;
    bool bom = false;
};
using KyEncodingAnswerer = std::function<KyEncodingAnswer(const KyEncodingRequest &)>;
