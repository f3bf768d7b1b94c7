#include "app/tips/KyTips.h"

#include <QApplication>

#include "app/KyShippedData.h"
#include "app/controls/KyControlFunctions.h"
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
    TKyTipForm *old = gTipForm;
    gTipForm = nullptr;
    delete old;
}

QString lineText(FileStore &store, uint64_t i) { return toQString(store.getLine(i)); }

} // namespace

int showTipOnForm(QWidget *form, const char16_t *text, uint32_t *flagWord, uint32_t bit, unsigned flags)
{
    const bool eligible = (!flagWord || (*flagWord & bit)) && firstIdleDone();
    if (!(flags & KY_TIP_FORCE) && !eligible) return 0;
    destroyTipForm();
    const bool modal = form || (flags & KY_TIP_MODAL);
    auto *tip = new TKyTipForm(form ? form : mainWindow());
    gTipForm = tip;
    tip->flagWord = flagWord;
    tip->tipBit = bit;
    tip->load(text);
    tip->ownerForm = form;
    tip->Initialize();
    if (!modal) {
        tip->setAttribute(Qt::WA_DeleteOnClose);
        tip->show();
        return 0;
    }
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

void ShowStartupTips(unsigned flags)
{
    if (!gTipForm || gTipForm->isSingle()) {
        interfaceclass *s = prg ? prg->iface : nullptr;
        const bool allowed = s && (s->TipFlags & interfaceclass::TipFlagsBits::SHOW_AT_STARTUP) &&
                             !(prg->vol.flags.load() & volatileclass::FLAG_QUIET_START);
        if (!(flags & KY_STARTUP_TIPS_FORCE) && !allowed) return;
        const std::vector<QString> &tips = KyStartupTips();
        if (tips.empty()) return;
        destroyTipForm();
        auto *form = new TKyTipForm(mainWindow());
        form->setAttribute(Qt::WA_DeleteOnClose);
        gTipForm = form;
        form->tipList = &tips;
        if (s) {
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

std::vector<QString> KyLoadStartupTips(const QString &path)
{
    std::vector<QString> tips;
    FileStore store;
    const std::u16string p = path.toStdU16String();
    if (store.loadFileEx(p.c_str(), "rb", 65001, 0) != FileStore::LoadOk) return tips;
    QString tip, paragraph;
    auto endParagraph = [&] {
        if (paragraph.isEmpty()) return;
        if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
        tip += paragraph;
        paragraph.clear();
    };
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
    endTip();
    return tips;
}

const std::vector<QString> &KyStartupTips()
{
    static std::vector<QString> tips;
    static bool loaded = false;
    if (!loaded) {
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
