// The library loader: ".dll" asked for as ".so", and only ever by absolute path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/KyLibrary.h"

TEST(KyLibrary, NativeNames)
{
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"zuzirerovoraV210-x64.dll", u"zuzirerovoraV210-x64.so"},
        {u"Engine.DLL", u"Engine.so"},
        {u"libx.so", u"libx.so"},
        {u"dll", u"dll"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(KyLibrary::nativeName(in), out);
    EXPECT_EQ(KyLibrary::pathFor(u"/opt/q/lib/", u"e.dll"), u"/opt/q/lib/e.so");
}

TEST(KyLibrary, RefusesAnythingButAnAbsolutePath)
{
    // libc is found by the linker's search under a bare name; the loader never searches.
    for (const auto &[folder, name] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"", u"libc.so.6"}, {u"lib", u"libc.so.6"}, {u"/", u"lib/libc.so.6"}}) {
        EXPECT_EQ(KyLibrary::load(folder, name), nullptr);
        EXPECT_FALSE(KyLibrary::error().empty());
    }
    EXPECT_EQ(KyLibrary::load(u"/no/such/folder", u"x.dll"), nullptr);
    EXPECT_NE(KyLibrary::error().find(u"x.so"), std::u16string::npos);
}

TEST(KyLibrary, ProgramLibraryFolderIsBesideTheProgramFolder)
{
    const QString exeDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    EXPECT_EQ(QString::fromStdU16String(KyLibrary::programLibraryFolder()),
              QDir::cleanPath(exeDir + QStringLiteral("/../lib/quorvale")));
}
