#pragma once
// What the document tests share: an application for the edit documents, the
// documents layer installed, a temporary folder and file helpers.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "app/fileinfoclass.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"

inline void documentsTestSetUp()
{
    static int argc = 1;
    static char name[] = "documents_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    (void)a;
    KyDocuments::install();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
