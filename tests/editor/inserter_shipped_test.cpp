// The shipped inserter files: each loads, and every item's text goes in as
// one undo step, into an empty document and around a selection.
#include <gtest/gtest.h>

#include "app/InserterClass.h"
#include "base/strings/ErrorStore2.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "inserter_test_support.h"

namespace {

using Sci = QsciScintillaBase;

const char *const kFiles[] = {"taginsertercfg.txt", "cssinsertercfg.txt", "javascriptinsertercfg.txt",
                              "phpinsertercfg.txt", "userinsertercfg.txt"};

QString shipped(const char *name)
{
    return QStringLiteral(QV_FIXTURES_DIR "/../../data/inserters/") + QLatin1String(name);
}

TEST(ShippedInserters, LoadAndInsertEveryItemAsOneUndoStep)
{
    TestInserterHost host;
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        ticlass::Array *items = nullptr;
        ErrorStore2 error;
        const QString path = shipped(name);
        ASSERT_EQ(ticlass::loadArray(&items, reinterpret_cast<const char16_t *>(path.utf16()), &error),
                  ticlass::LOAD_OK);
        ASSERT_GT(items->size(), 5u);
        uint64_t inserted = 0;
        for (uint64_t i = 0; i < items->size(); ++i) {
            const ticlass *item = items->at(i);
            if (!item->inserttext || (item->state & ticlass::STATE_MACROS)) continue;
            const QString text = QString::fromUtf16(item->inserttext->c_str(), qsizetype(item->inserttext->length()));
            const qsizetype bar = text.indexOf(QLatin1Char('|'));
            const QString start = bar < 0 ? text : text.left(bar), end = bar < 0 ? QString() : text.mid(bar + 1);
            for (const QString &before : {QStringLiteral("|"), QStringLiteral("a{b}c")}) {
                SCOPED_TRACE(text.toStdString());
                host.load(before);
                const QString original = host.doc->text();
                KyInsertHTMLTextEx_View(host.view, start, end, item, item->flags & KyInsert::KEEP_CASE);
                EXPECT_NE(host.doc->text(), original);
                host.view->SendScintilla(Sci::SCI_UNDO);
                EXPECT_EQ(host.doc->text(), original);
                EXPECT_FALSE(host.view->SendScintilla(Sci::SCI_CANUNDO));
            }
            ++inserted;
        }
        EXPECT_GT(inserted, 0u);
        delete items;
    }
}

} // namespace
