/*
 * Decides whether a tip may appear, builds the window for it and picks how it comes up: modally,
 * at once, or after the user pauses. One-time tips pass through showTipOnForm, which tests the
 * tip's bit and makes a fresh window. Start-up tips pass through ShowStartupTips, which keeps a
 * list window that already exists and otherwise fills a new one from the cached tip list. New
 * windows replace the old one through gTipForm, and their fields must be set before Initialize
 * reads them.
 */
#include "app/tips/KyTips.h"

#include <QApplication>

#include "app/KyShippedData.h"
#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyUserQuiet.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTipForm.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"

namespace {

QWidget *mainWindow() { return dynamic_cast<QWidget *>(gMainForm); }

bool firstIdleDone() { return prg && prg->vol.firstIdle.load(); }

void destroyTipForm()
{
    // The global is cleared before the delete, so code run by the destructor, which also saves the
    // window's place, finds no current tip.
    TKyTipForm *old = gTipForm;
    gTipForm = nullptr;
    delete old;
}

QString lineText(FileStore &store, uint64_t i) { return toQString(store.getLine(i)); }

// KY_TIP_FORCE skips both tests. A null flagWord counts as a set bit. With the word at 0x6, bit
// 0x2 passes once the first idle pass is done; with the word at 0x4 it is refused.
bool tipEligible(const uint32_t *flagWord, uint32_t bit, unsigned flags)
{
    return (flags & KY_TIP_FORCE) || ((!flagWord || (*flagWord & bit)) && firstIdleDone());
}

TKyTipForm *makeTipForm(QWidget *form, const QString &text, uint32_t *flagWord, uint32_t bit)
{
    destroyTipForm();
    auto *tip = new TKyTipForm(form ? form : mainWindow());
    gTipForm = tip;
    tip->flagWord = flagWord;
    tip->tipBit = bit;
    tip->load(text);
    // Holds the form as passed, not the main window used as a fallback parent, so Initialize
    // centres the tip only over a form the caller named.
    tip->ownerForm = form;
    tip->Initialize();
    return tip;
}

// A tip that comes up on its own waits for a quiet moment and leaves the
// keys where they are: it never takes what is typed for the document.
void showTipWhenQuiet(const QString &text, uint32_t *flagWord, uint32_t bit, unsigned flags)
{
    // The text is captured as a copy because the caller's buffer may be gone when the wait ends,
    // while flagWord stays a pointer and must outlive the wait. Eligibility is tested again since
    // the bit may have been cleared meanwhile.
    auto show = [text, flagWord, bit, flags] {
        if (!tipEligible(flagWord, bit, flags)) return;
        TKyTipForm *tip = makeTipForm(nullptr, text, flagWord, bit);
        tip->setAttribute(Qt::WA_DeleteOnClose);
        KyFormShow_NoFocus(tip);
    };
    // The wait ends with the main window, which the flag word outlives.
    if (QWidget *window = mainWindow())
        KyUserQuiet::whenQuiet(window, show);
    else
        show();
}

} // namespace

// A form makes the tip modal even without KY_TIP_MODAL. A result of 0 can mean refused, queued for
// later, or a modal tip that was dismissed.
int showTipOnForm(QWidget *form, const char16_t *text, uint32_t *flagWord, uint32_t bit, unsigned flags)
{
    if (!tipEligible(flagWord, bit, flags)) return 0;
    const bool modal = form || (flags & KY_TIP_MODAL);
    if (!modal) {
        showTipWhenQuiet(text ? QString::fromUtf16(text) : QString(), flagWord, bit, flags);
        return 0;
    }
    TKyTipForm *tip = makeTipForm(form, text ? QString::fromUtf16(text) : QString(), flagWord, bit);
    const int result = tip->exec();
    if (form) {
        // exec may have replaced the tip window meanwhile; only ours is ours to delete
        if (gTipForm == tip) gTipForm = nullptr;
        delete tip;
    }
    return result;
}

void showTip(const char16_t *text, uint32_t *flagWord, uint32_t bit, unsigned flags)
{
    showTipOnForm(nullptr, text, flagWord, bit, flags);
}

namespace {

void showStartupTipsNow(unsigned flags)
{
    if (!gTipForm || gTipForm->isSingle()) {
        interfaceclass *s = prg ? prg->iface : nullptr;
        const bool allowed = s && (s->TipFlags & interfaceclass::TipFlagsBits::SHOW_AT_STARTUP) &&
                             !(prg->vol.flags.load() & volatileclass::FLAG_QUIET_START);
        if (!(flags & KY_STARTUP_TIPS_FORCE) && !allowed) return;
        // The list is fetched before the old window is destroyed, so an empty list leaves a
        // one-time tip on screen.
        const std::vector<QString> &tips = KyStartupTips();
        if (tips.empty()) return;
        destroyTipForm();
        auto *form = new TKyTipForm(mainWindow());
        form->setAttribute(Qt::WA_DeleteOnClose);
        gTipForm = form;
        form->tipList = &tips;
        if (s) {
            // This is the tip shown last; Initialize moves on by one. With 10 tips, a saved 4
            // opens "Tip #6 of 10" and a saved 9 wraps to the first.
            form->currentIndex = s->TipCurrentIndex;
            form->showAtStartup = (s->TipFlags & interfaceclass::TipFlagsBits::SHOW_AT_STARTUP) ? 1 : 0;
        }
        form->Initialize();
    }
    if (flags & KY_STARTUP_TIPS_FOCUS) {
        gTipForm->show();
        gTipForm->raise();
        gTipForm->activateWindow();
    } else {
        KyFormShow_NoFocus(gTipForm);
    }
}

} // namespace

void ShowStartupTips(unsigned flags)
{
    if (flags & KY_STARTUP_TIPS_FORCE) {
        showStartupTipsNow(flags);
        return;
    }
    // The start-up's own tips wait until the user leaves the keyboard alone.
    QWidget *window = mainWindow();
    if (!window) {
        showStartupTipsNow(flags);
        return;
    }
    KyUserQuiet::whenQuiet(window, [flags] {
        // Shutdown may have begun during the wait, so it is tested here and not when the wait
        // starts.
        if (prg && !prg->vol.shutdown.load()) showStartupTipsNow(flags);
    });
}

std::vector<QString> KyLoadStartupTips(const QString &path)
{
    std::vector<QString> tips;
    FileStore store;
    const std::u16string p = path.toStdU16String();
    if (store.loadFileEx(p.c_str(), "rb", 65001, 0) != FileStore::LoadOk) return tips;
    QString tip, paragraph;
    // Does nothing without pending text, so several empty lines in a row make one paragraph gap.
    auto endParagraph = [&] {
        if (paragraph.isEmpty()) return;
        if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
        tip += paragraph;
        paragraph.clear();
    };
    // Empty tips are dropped, which matters because TKyTipForm::Initialize stops counting at the
    // first empty one. The lines "A", "B", "", "C", "%" give one tip: "A B", a blank line, then
    // "C".
    auto endTip = [&] {
        endParagraph();
        if (!tip.isEmpty()) tips.push_back(tip);
        tip.clear();
    };
    for (uint64_t i = 0; i < store.size(); ++i) {
        const QString line = lineText(store, i).trimmed();
        if (line == u'%')
            endTip();
        else if (line.isEmpty())
            endParagraph();
        else
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line;
    }
    // Stores the last tip, which needs no closing "%".
    endTip();
    return tips;
}

const std::vector<QString> &KyStartupTips()
{
    static std::vector<QString> tips;
    static bool loaded = false;
    if (!loaded) {
        // Set before reading, so a failed read is not tried again on later calls.
        loaded = true;
        const QString path = KyShippedDataPath(QStringLiteral("startup-tips.txt"));
        tips = KyLoadStartupTips(path);
        if (tips.empty() && prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)) {
            const std::u16string line = (QStringLiteral("No start-up tips: cannot read ") + path).toStdU16String();
            prg->DebugLog(line.c_str());
        }
    }
    return tips;
}
