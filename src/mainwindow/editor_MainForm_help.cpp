// Dynamic help: an item at the end of the menu bar names the element, CSS
// property or function nearest the caret, with the engine's description on
// the status bar, and opens its help page on a click or F1.
//
// No polling: a caret move starts the one-second timer when it is not running,
// so a still caret costs nothing and a moving one is looked up once a second.
// Columns are UTF-16 code units of the caret's line.
#include <QAction>
#include <QMenuBar>
#include <QTimer>

#include "app/controls/KyControlFunctions.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using B5 = interfaceclass::Flags5Bits;

constexpr int kDynamicHelpMs = 1000;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool dynamicHelpOn() { return ifc() && (ifc()->Flags5 & B5::DYNAMIC_HELP); }

bool isNameChar(QChar q)
{
    const char16_t c = q.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The name that ends before position p (white space between is passed over;
// index 0 is never skipped).
QString nameBefore(const QString &line, qsizetype p)
{
    qsizetype e = p - 1;
    while (e > 0 && isBlank(line.at(e)))
        --e;
    if (e < 0 || !isNameChar(line.at(e))) return QString();
    qsizetype b = e;
    while (b > 0 && isNameChar(line.at(b - 1)))
        --b;
    return line.mid(b, e - b + 1);
}

int64_t engineYes(int32_t id, const QString &name)
{
    if (!KyEngine::isBound() || !prg) return 0;
    if (prg->vol.configHandle < 0) prg->vol.loadDLLConfig();
    const std::u16string n = name.toStdU16String();
    // A negative answer is the engine failing, not a yes.
    return KyEngine::PMQGetInteger4EZW(prg->vol.configHandle, id, n.c_str()) > 0;
}

QString engineText(int32_t id, const QString &name)
{
    if (!KyEngine::isBound()) return QString();
    const std::u16string n = name.toStdU16String();
    const char16_t *t = KyEngine::PMQGetString5W(id, n.c_str());
    return t ? QString::fromUtf16(t) : QString();
}

} // namespace

void TQVLMWForm::CreateDynamicHelpItem()
{
    if (DynamicHelpItem) return;
    DynamicHelpItem = EditorMainMenuSPX->addAction(QStringLiteral("Dynamic Help"));
    DynamicHelpItem->setObjectName(QStringLiteral("DynamicHelpItem"));
    DynamicHelpItem->setToolTip(QStringLiteral("Go to online help page."));
    DynamicHelpItem->setShortcut(QKeySequence(Qt::Key_F1));
    DynamicHelpItem->setShortcutContext(Qt::WindowShortcut);
    addAction(DynamicHelpItem);
    connect(DynamicHelpItem, &QAction::triggered, this, [this] { DynamicHelpClick(); });
    CreateDynamicHelpTimer();
    updateDynamicHelpStuff();
}

void TQVLMWForm::CreateDynamicHelpTimer()
{
    if (DynamicHelpItem) DynamicHelpItem->setVisible(dynamicHelpOn());
    if (dynamicHelpOn()) {
        if (!dynamicHelpTimer) {
            dynamicHelpTimer = new QTimer(this);
            dynamicHelpTimer->setSingleShot(true);
            dynamicHelpTimer->setInterval(kDynamicHelpMs);
            connect(dynamicHelpTimer, &QTimer::timeout, this, [this] { DynamicHelpTimerTimer(); });
            for (KyEditView *v : {LMDEdit1, LMDEdit2})
                connect(v, &QsciScintilla::cursorPositionChanged, this, [this] {
                    if (dynamicHelpTimer && dynamicHelpOn() && !dynamicHelpTimer->isActive()) dynamicHelpTimer->start();
                });
        }
        dynamicHelpTimer->start();
    } else {
        dynamicHelpState = -1;
        dynamicHelpTopic.clear();
        if (dynamicHelpTimer) dynamicHelpTimer->stop();
    }
}

void TQVLMWForm::ViewMenusDynamicHelpClick()
{
    if (!ifc() || isShuttingDown()) return;
    ifc()->Flags5 ^= B5::DYNAMIC_HELP;
    CreateDynamicHelpTimer();
    updateDynamicHelpVisibility();
    updateCheckedMenuItems();
}

void TQVLMWForm::updateDynamicHelpVisibility()
{
    if (DynamicHelpItem) DynamicHelpItem->setVisible(dynamicHelpOn());
}

void TQVLMWForm::DynamicHelpTimerTimer()
{
    if (!prg || isShuttingDown() || !KyEngine::isBound() || !m_activeEditView) return;
    const QPoint caret = KyEdit::getCursorTPoint(m_activeEditView);
    if (caret == dynamicHelpCaret) return;
    dynamicHelpCaret = caret;
    dynamicHelpText = KyEdit::getLine(m_activeEditView, caret.y());
    DynamicHelpScan(dynamicHelpText, caret.x());
    updateDynamicHelpStuff();
}

bool TQVLMWForm::DynamicHelpScan(const QString &line, qsizetype x)
{
    if (DynamicHelpAux(line, x, 0)) return true;
    const qsizetype n = line.size();
    const char16_t c = x >= 0 && x < n ? line.at(x).unicode() : 0;
    qsizetype b = 1, f = 1;
    bool backward = true, forward = true, inWord = true;
    unsigned bFlags = 0, fFlags = c == u'>' ? DH_NO_TAG : 0;
    while (backward || forward) {
        if (backward && !(forward && inWord)) {
            const qsizetype p = x - b;
            if (p < 0) {
                backward = false;
            } else {
                if (line.at(p) == u';') bFlags |= DH_NO_CALL;
                if (DynamicHelpAux(line, p, bFlags)) return true;
            }
            ++b;
        }
        if (forward) {
            const qsizetype p = x + f;
            if (p >= n) {
                forward = false;
            } else {
                const char16_t ch = line.at(p).unicode();
                if (ch == u'>') fFlags |= DH_NO_TAG;
                if (ch == u';') fFlags |= DH_NO_CALL;
                if (inWord && !isNameChar(ch)) inWord = false;
                if (DynamicHelpAux(line, p, fFlags)) return true;
            }
            ++f;
        }
    }
    return false;
}

bool TQVLMWForm::DynamicHelpAux(const QString &line, qsizetype p, unsigned flags)
{
    if (p < 0 || p >= line.size()) return false;
    const char16_t c = line.at(p).unicode();
    if (c == u'(' && !(flags & DH_NO_CALL)) {
        const QString name = nameBefore(line, p);
        if (name.isEmpty() || !engineYes(QVE_CFG_CSS_FUNCTION_KNOWN, name)) return false;
        dynamicHelpTopic = name;
        dynamicHelpState = DH_FUNCTION;
        return true;
    }
    if (c == u':' && !(flags & DH_NO_CALL)) {
        const QString name = nameBefore(line, p);
        if (name.isEmpty()) return false;
        if (engineYes(QVE_CFG_CSS_PROPERTY_KNOWN, name)) {
            dynamicHelpTopic = name;
            dynamicHelpState = DH_CSS_PROPERTY;
            return true;
        }
        if (engineYes(QVE_CFG_MEDIA_FEATURE_KNOWN, name)) {
            dynamicHelpTopic = name;
            dynamicHelpState = DH_OTHER_NAME;
            return true;
        }
        return false;
    }
    if (c == u'<' && !(flags & DH_NO_TAG)) {
        qsizetype q = p + 1;
        while (q < line.size() && isBlank(line.at(q)))
            ++q;
        if (q < line.size() && line.at(q) == u'/') ++q;
        QString name;
        if (q < line.size() && line.at(q) == u'!') {
            name += u'!';
            ++q;
            while (q < line.size() && line.at(q) == u'-')
                name += line.at(q++);
        }
        while (q < line.size() && (isNameChar(line.at(q)) || line.at(q) == u':'))
            name += line.at(q++);
        if (name.isEmpty()) return false;
        const bool known = name.compare(QLatin1String("!DOCTYPE"), Qt::CaseInsensitive) == 0 ||
                           name == QLatin1String("!--") || engineYes(QVE_CFG_ELEMENT_KNOWN, name);
        if (!known) return false;
        dynamicHelpTopic = name;
        dynamicHelpState = DH_ELEMENT;
        return true;
    }
    return false;
}

void TQVLMWForm::updateDynamicHelpStuff()
{
    if (!DynamicHelpItem) return;
    if (dynamicHelpTopic.isEmpty()) {
        DynamicHelpItem->setText(QStringLiteral("Dynamic Help"));
        return;
    }
    QString description;
    switch (dynamicHelpState) {
    case DH_CSS_PROPERTY:
    case DH_ELEMENT:
        description = engineText(dynamicHelpState == DH_CSS_PROPERTY ? QVE_LOOKUP_CSS_PROPERTY : QVE_LOOKUP_ELEMENT,
                                 dynamicHelpTopic);
        if (!description.isEmpty()) description = dynamicHelpTopic + QStringLiteral(": ") + description;
        break;
    case DH_OTHER_NAME: break;
    case DH_FUNCTION: description = engineText(QVE_LOOKUP_CSS_FUNCTION, dynamicHelpTopic); break;
    default: DynamicHelpItem->setText(QStringLiteral("Dynamic Help")); return;
    }
    if (!description.isEmpty()) {
        const std::u16string t = description.toStdU16String();
        setStatusBarText(t.c_str(), 0);
    }
    // "&" in a name would be a mnemonic.
    QString caption = dynamicHelpTopic;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (dynamicHelpState == DH_FUNCTION) caption += QStringLiteral("()");
    DynamicHelpItem->setText(caption + QStringLiteral(" (F1)"));
}

void TQVLMWForm::DynamicHelpClick()
{
    if (isShuttingDown()) return;
    if (dynamicHelpState < 0 || dynamicHelpTopic.isEmpty()) {
        if (dynamicHelpOn())
            setStatusBarTextEx(u"Move cursor near a recognized tag or CSS property before using dynamic help.",
                               ST_ERROR | ST_BEEP);
        else
            setStatusBarTextEx(u"Dynamic Help is not on. Choose 'View->Menus->Dynamic Help' to turn it on.",
                               ST_BEEP | ST_NOTICE_NAVY);
        return;
    }
    setStatusBarTextEx(u"Opening dynamic help web page, please wait...", ST_NOTICE);
    const std::u16string topic = dynamicHelpTopic.toStdU16String();
    if (!KyDynamicHelp(dynamicHelpState, topic.c_str()))
        setStatusBarTextEx(u"A problem occurred opening the help page.", ST_ERROR);
}
