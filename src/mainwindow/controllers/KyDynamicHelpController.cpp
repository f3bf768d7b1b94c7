// Dynamic help over KyDynamicHelpHost and the engine's look-ups.
#include "mainwindow/controllers/KyDynamicHelpController.h"

#include <QAction>
#include <QKeySequence>
#include <QTimer>

#include "app/controls/KyControlFunctions.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"

namespace {

using B5 = interfaceclass::Flags5Bits;

constexpr int kDynamicHelpMs = 1000;

// Null while the program object is missing, so each caller tests the pointer before it reads or
// flips a flag; dynamicHelpOn() then simply answers false.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool dynamicHelpOn() { return ifc() && (ifc()->Flags5 & B5::DYNAMIC_HELP); }

// ASCII letters, digits and the hyphen only. The colon is left out because it ends a CSS property
// name; the element branch of DynamicHelpAux accepts it separately for prefixed tags.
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
    // For "color : red" and p = 6, e steps back over the blank at 5 to the "r" at 4, b walks down
    // to 0, and mid(0, 5) gives "color". With p = 0, e is -1 and the name is empty.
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
    // The configuration handle is loaded on first need. A negative handle means not loaded yet, so
    // the look-up below must come after this line.
    if (prg->vol.configHandle < 0) prg->vol.loadDLLConfig();
    const std::u16string n = name.toStdU16String();
    // A negative answer is the engine failing, not a yes.
    return KyEngine::PMQGetInteger4EZW(prg->vol.configHandle, id, n.c_str()) > 0;
}

QString engineText(int32_t id, const QString &name)
{
    // No test of prg here, since this look-up takes no configuration handle. A null answer becomes
    // an empty string, which updateDynamicHelpStuff reads as "no description".
    if (!KyEngine::isBound()) return QString();
    const std::u16string n = name.toStdU16String();
    const char16_t *t = KyEngine::PMQGetString5W(id, n.c_str());
    return t ? QString::fromUtf16(t) : QString();
}

} // namespace

KyDynamicHelpController::KyDynamicHelpController(KyDynamicHelpHost &host) : m_host(host) {}

// Defined here because the header only forward-declares QTimer, and destroying the unique_ptr
// needs the complete type.
KyDynamicHelpController::~KyDynamicHelpController() = default;

void KyDynamicHelpController::setTopic(const QString &topic, int state)
{
    // Changes the stored topic only. The caption stays as it was until updateDynamicHelpStuff
    // runs.
    m_topic = topic;
    m_state = state;
}

void KyDynamicHelpController::CreateDynamicHelpItem()
{
    if (m_item) return;
    m_item = m_host.addMenuBarItem(QStringLiteral("Dynamic Help"));
    m_item->setObjectName(QStringLiteral("DynamicHelpItem"));
    m_item->setToolTip(QStringLiteral("Go to online help page."));
    m_item->setShortcut(QKeySequence(Qt::Key_F1));
    m_item->setShortcutContext(Qt::WindowShortcut);
    // The item is the context object, so the connection ends with it. The lambda calls back into
    // this controller.
    QObject::connect(m_item, &QAction::triggered, m_item, [this] { DynamicHelpClick(); });
    CreateDynamicHelpTimer();
    updateDynamicHelpStuff();
}

void KyDynamicHelpController::CreateDynamicHelpTimer()
{
    if (m_item) m_item->setVisible(dynamicHelpOn());
    if (dynamicHelpOn()) {
        // Built once, the first time the setting is found on. The views are connected in the same
        // block, so a view that is null at that moment is not connected by a later call.
        if (!m_timer) {
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(true);
            m_timer->setInterval(kDynamicHelpMs);
            QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { DynamicHelpTimerTimer(); });
            for (int i = 0; i < 2; ++i) {
                KyEditView *v = m_host.documentView(i);
                if (!v) continue;
                QObject::connect(v, &QsciScintilla::cursorPositionChanged, m_timer.get(), [this] {
                    // A running timer is left alone. Restarting it on each move would push the
                    // timeout away for as long as the caret keeps moving, and no look-up would
                    // happen until it rested.
                    if (dynamicHelpOn() && !m_timer->isActive()) m_timer->start();
                });
            }
        }
        // Started without waiting for a move, so that the caret's present place is looked up when
        // the setting comes on.
        m_timer->start();
    } else {
        m_state = DH_NONE;
        m_topic.clear();
        if (m_timer) m_timer->stop();
        // The caption must not name a topic the item no longer has: turned
        // on again with the caret where it was, a click would say there is none.
        updateDynamicHelpStuff();
    }
}

void KyDynamicHelpController::ViewMenusDynamicHelpClick()
{
    if (!ifc() || m_host.isShuttingDown()) return;
    // The flag is flipped first because the calls after it read the setting again to decide on the
    // timer, the item's visibility and the check mark.
    ifc()->Flags5 ^= B5::DYNAMIC_HELP;
    CreateDynamicHelpTimer();
    updateDynamicHelpVisibility();
    m_host.updateCheckedMenuItems();
}

void KyDynamicHelpController::updateDynamicHelpVisibility()
{
    if (m_item) m_item->setVisible(dynamicHelpOn());
}

void KyDynamicHelpController::DynamicHelpTimerTimer()
{
    KyEditView *view = m_host.activeEditView();
    if (!prg || m_host.isShuttingDown() || !KyEngine::isBound() || !view) return;
    const QPoint caret = KyEdit::getCursorTPoint(view);
    // The position is stored only once all the conditions above hold, so a tick that came too
    // early does not mark the place as done. A scan that finds nothing leaves the earlier topic in
    // place, since DynamicHelpAux writes it only on success.
    if (caret == m_caret) return;
    m_caret = caret;
    DynamicHelpScan(KyEdit::getLine(view, caret.y()), caret.x());
    updateDynamicHelpStuff();
}

bool KyDynamicHelpController::DynamicHelpScan(const QString &line, qsizetype x)
{
    // The caret's own position is tried first with no flags. After that the loop widens one step
    // per side and stops at the first topic found, so nearness decides.
    if (DynamicHelpAux(line, x, 0)) return true;
    const qsizetype n = line.size();
    const char16_t c = x >= 0 && x < n ? line.at(x).unicode() : 0;
    qsizetype b = 1, f = 1;
    bool backward = true, forward = true, inWord = true;
    // With the caret on a ">", the tag ends there, and a "<" further right belongs to another tag.
    unsigned bFlags = 0, fFlags = c == u'>' ? DH_NO_TAG : 0;
    while (backward || forward) {
        // While the caret is inside a word, only the forward side moves, so the end of that word
        // is reached first. In "color: red" with x = 2, positions 3 and 4 are letters, then the
        // ":" at 5 ends the word and "color" is looked up before anything on the left.
        if (backward && !(forward && inWord)) {
            const qsizetype p = x - b;
            if (p < 0) {
                backward = false;
            } else {
                // The flag is set before the look-up and stays set: a ":" or "(" beyond a
                // semicolon belongs to another declaration.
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

bool KyDynamicHelpController::DynamicHelpAux(const QString &line, qsizetype p, unsigned flags)
{
    if (p < 0 || p >= line.size()) return false;
    const char16_t c = line.at(p).unicode();
    if (c == u'(' && !(flags & DH_NO_CALL)) {
        const QString name = nameBefore(line, p);
        if (name.isEmpty() || !engineYes(QVE_CFG_CSS_FUNCTION_KNOWN, name)) return false;
        m_topic = name;
        m_state = DH_FUNCTION;
        return true;
    }
    if (c == u':' && !(flags & DH_NO_CALL)) {
        const QString name = nameBefore(line, p);
        if (name.isEmpty()) return false;
        // Properties are asked before media features, so a name the engine knows as both gets
        // DH_CSS_PROPERTY.
        if (engineYes(QVE_CFG_CSS_PROPERTY_KNOWN, name)) {
            m_topic = name;
            m_state = DH_CSS_PROPERTY;
            return true;
        }
        if (engineYes(QVE_CFG_MEDIA_FEATURE_KNOWN, name)) {
            m_topic = name;
            m_state = DH_OTHER_NAME;
            return true;
        }
        return false;
    }
    if (c == u'<' && !(flags & DH_NO_TAG)) {
        // Blanks and one slash after the "<" are passed over, so "< div" and "</div>" both give
        // "div". For "<!-- x" the name collects the "!" and the hyphens and stops at the blank as
        // "!--".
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
        // The doctype and the comment opener are accepted without asking the engine; other names
        // count only when it knows them.
        const bool known = name.compare(QLatin1String("!DOCTYPE"), Qt::CaseInsensitive) == 0 ||
                           name == QLatin1String("!--") || engineYes(QVE_CFG_ELEMENT_KNOWN, name);
        if (!known) return false;
        m_topic = name;
        m_state = DH_ELEMENT;
        return true;
    }
    return false;
}

void KyDynamicHelpController::updateDynamicHelpStuff()
{
    if (!m_item) return;
    if (m_topic.isEmpty()) {
        m_item->setText(QStringLiteral("Dynamic Help"));
        return;
    }
    QString description;
    switch (m_state) {
    case DH_CSS_PROPERTY:
    case DH_ELEMENT:
        description = engineText(m_state == DH_CSS_PROPERTY ? QVE_LOOKUP_CSS_PROPERTY : QVE_LOOKUP_ELEMENT, m_topic);
        if (!description.isEmpty()) description = m_topic + QStringLiteral(": ") + description;
        break;
    case DH_OTHER_NAME: break;
    case DH_FUNCTION: description = engineText(QVE_LOOKUP_CSS_FUNCTION, m_topic); break;
    default: m_item->setText(QStringLiteral("Dynamic Help")); return;
    }
    // Without a description the status bar keeps its text, which is the case for DH_OTHER_NAME;
    // the caption still changes.
    if (!description.isEmpty()) {
        const std::u16string t = description.toStdU16String();
        m_host.setStatusText(t.c_str(), KyWindowHost::STATUS_PLAIN);
    }
    // "&" in a name would be a mnemonic.
    QString caption = m_topic;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (m_state == DH_FUNCTION) caption += QStringLiteral("()");
    m_item->setText(caption + QStringLiteral(" (F1)"));
}

void KyDynamicHelpController::DynamicHelpClick()
{
    if (m_host.isShuttingDown()) return;
    // DH_NONE is -1, hence the test for a negative state. The message depends on the setting,
    // because with dynamic help off moving the caret would not find a topic.
    if (m_state < 0 || m_topic.isEmpty()) {
        if (dynamicHelpOn())
            m_host.setStatusText(u"Move cursor near a recognized tag or CSS property before using dynamic help.",
                                 KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        else
            m_host.setStatusText(u"Dyanmic Help is not on. Choose 'View->Menus->Dynamic Help' to turn it on.",
                                 KyWindowHost::STATUS_BEEP | KyWindowHost::STATUS_NOTICE_NAVY);
        return;
    }
    m_host.setStatusText(u"Opening dynamic help web page, please wait...", KyWindowHost::STATUS_NOTICE);
    const std::u16string topic = m_topic.toStdU16String();
    if (!KyDynamicHelp(m_state, topic.c_str()))
        m_host.setStatusText(u"A problem occurred opening the help page.", KyWindowHost::STATUS_ERROR);
}
