// The templates controller over a fake host, with no main window: the open
// request an item makes (path, flags, file type), and Refresh building the
// menu again from the folders.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/controllers/KyTemplatesController.h"

// GoogleTest finds PrintTo through the argument's namespace, so the overload for QString stands in
// the global one, outside the anonymous namespace below. A failed comparison then shows the string
// as quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using A = AddNewFileTabArgsClass;

// Gives the controller a plain widget to find its menu in, and records each open request instead
// of opening a document. Refresh runs in a loop: the controller asks the host, and the host calls
// back into the controller.
class FakeTemplatesHost : public FakeWindowHost<KyTemplatesHost> {
public:
    QWidget window;
    // Not owned, and null until ready() sets it; refreshTemplatesMenu must not be called before
    // that.
    KyTemplatesController *controller = nullptr;
    struct Opened {
        QString path;
        unsigned flags;
        int32_t fileType;
    };
    std::vector<Opened> opened;

    // menu() looks the menu up by object name among the window's children, so it needs both the
    // name and the parent. The window also deletes it.
    FakeTemplatesHost() { (new QMenu(&window))->setObjectName(QStringLiteral("FileNewFromTemplate")); }
    QAction *action(const char *name) const override { return window.findChild<QAction *>(QLatin1String(name)); }
    QMenu *menu(const char *name) const override { return window.findChild<QMenu *>(QLatin1String(name)); }
    void setButtonDropDown(QAction *, QMenu *) override {}
    void refreshTemplatesMenu() override { controller->UpdateView_NewTemplates(); }
    void newBlankDocument() override {}
    int openTemplate(A &args) override
    {
        // A request without a file name is recorded with an empty path.
        opened.push_back({args.fileName ? toQString(*args.fileName) : QString(), args.flags, args.fileType});
        return KyDocumentsController::OPEN_OK;
    }
    int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                               const char16_t *instruction, KyTDInfo *) override
    {
        return displayMessage(text, caption, kind, instruction);
    }
};

class TemplatesController : public ControllerTest<FakeTemplatesHost, KyTemplatesController> {
protected:
    void configure() override
    {
        prg->iface->TipFlags2 = 0; // no tips
        prg->iface->TipFlags = ~0u;
        ASSERT_TRUE(folder.isValid());
    }
    void ready() override
    {
        // Set before any other call on the controller, so that a refresh can already find its way
        // back.
        host->controller = controller.get();
        controller->shippedTemplatesFolder = folder.path();
        controller->initTemplates();
    }
    // Makes the parent folders as well, and writes one byte, as these tests look at names and not
    // at content.
    void write(const QString &name)
    {
        QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Compares the caption as the menu stores it, with ampersands doubled, and does not look into
    // submenus. Returns null when nothing matches.
    QAction *item(const QString &caption) const
    {
        for (QAction *a : controller->menu()->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }
    QTemporaryDir folder;
};

TEST_F(TemplatesController, AnItemOpensItsTemplateAsAnUntitledCopy)
{
    constexpr unsigned kCopy = A::FLAG_TEMPORARY_COPY | A::FLAG_NO_SCREENING | A::FLAG_NO_VALIDATE | A::FLAG_NO_RECENT |
                               A::FLAG_MARK_SAVED;
    // Qt menus take a single & as a shortcut mark, so "A & B" is shown as "A && B". Only the last
    // .txt is dropped, which leaves "robots.txt" from robots.txt.txt. JavaScript adds a flag, but
    // HTML5 JavaScript does not.
    struct Case {
        const char *file, *caption;
        unsigned flags;
        int32_t fileType;
    } cases[] = {
        {"A & B.txt", "A && B", kCopy, 0},
        {"JavaScript.txt", "JavaScript", kCopy | A::FLAG_AS_JAVASCRIPT, 0},
        {"HTML5 JavaScript.txt", "HTML5 JavaScript", kCopy, 0},
        {"robots.txt.txt", "robots.txt", kCopy, 39},
        {"PHP.txt", "PHP", kCopy, 33},
    };
    // All files are written before the popup, because the menu is built only once.
    for (const Case &c : cases)
        write(QLatin1String(c.file));
    controller->FileNewFromTemplatePopup();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        host->opened.clear();
        QAction *a = item(QLatin1String(c.caption));
        ASSERT_NE(a, nullptr);
        a->trigger();
        ASSERT_EQ(host->opened.size(), 1u);
        // The path has the file's raw name: "A & B.txt", not the caption's "A && B".
        EXPECT_EQ(host->opened[0].path, folder.filePath(QLatin1String(c.file)));
        EXPECT_EQ(host->opened[0].flags, c.flags);
        EXPECT_EQ(host->opened[0].fileType, c.fileType);
    }
}

TEST_F(TemplatesController, RefreshBuildsTheMenuAgain)
{
    controller->FileNewFromTemplatePopup();
    EXPECT_EQ(item(QStringLiteral("Fresh")), nullptr);
    write(QStringLiteral("Fresh.txt"));
    controller->FileNewFromTemplatePopup(); // built once: the new file waits
    EXPECT_EQ(item(QStringLiteral("Fresh")), nullptr);
    controller->FileNewTemplateRefresh();
    EXPECT_NE(item(QStringLiteral("Fresh")), nullptr);
    // One box for the whole test: the two popups show none, and only Refresh reports.
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].kind, KyTemplatesHost::BOX_NONE);
    EXPECT_EQ(host->boxes[0].text, QStringLiteral("New document templates refreshed."));
}

} // namespace
