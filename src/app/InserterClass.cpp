// Default configuration files of the inserters: the path filled in when the
// settings hold none, and the shipped file copied there when it is missing;
// and the lookup of an inserter by its kind.
#include "app/InserterClass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/KyShippedData.h"
#include "base/text/TextBridge.h"

namespace {

// Made exclusively, so that a user's own file is never replaced.
void copyShippedFile(const QString &target, const char16_t *fileName)
{
    if (QFileInfo::exists(target)) return;
    QFile in(KyShippedDataPath(QStringLiteral("inserters/") + QString::fromUtf16(fileName)));
    if (!in.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = in.readAll();
    QDir().mkpath(QFileInfo(target).absolutePath()); // a first run has no user-data folder yet
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    if (out.write(bytes) != bytes.size() || !out.flush()) out.remove();
}

} // namespace

void InserterClass::fillDefaultPath(const StrStore &userDataFolder)
{
    if (!configFile.isEmpty() && configFile != u"\\") return;
    if (userDataFolder.isEmpty() || !*defaultFileName()) return;
    configFile = userDataFolder;
    configFile << u"/" << defaultFileName();
    copyShippedFile(toQString(configFile), defaultFileName());
}

void InserterClass::fillDefaultPaths(List &list, const StrStore &userDataFolder)
{
    for (uint64_t i = 0; i < list.size(); ++i) {
        if (InserterClass *ins = list.at(i)) ins->fillDefaultPath(userDataFolder);
    }
}

InserterClass *InserterClass::at(const List *list, int kind, unsigned options)
{
    if (!list || !(options & AT_BY_KIND)) return nullptr;
    for (uint64_t i = 0; i < list->size(); ++i) {
        InserterClass *ins = list->at(i);
        if (ins && ins->kind == kind) return ins;
    }
    return nullptr;
}
