// Spelling over KySpellHost.
//
// Live spelling marks misspelled words with an indicator of the document
// views.  It never works inside a keystroke: edits and scrolls only note
// what changed, and a single-shot timer checks, after the event, the changed
// lines and the lines on screen of the views that scrolled or switched
// documents.  Nothing runs while nothing changes; no pass reads the whole
// document.  The word being typed is not asked about (nor marked) while the
// caret is in it: it is checked when the caret leaves it or typing pauses.
#include "mainwindow/controllers/KySpellController.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/KyShippedData.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/schemes/parserclass.h"
#include "app/tips/KyTips.h"
#include "base/settings/KyRegistryExW.h"
#include "editor/spelling/KySpellDialog.h"
#include "engine/include/qv_engine_spelling.h"
#include "platform/KyMainThreadCalls.h"
#include "platform/KySpellComponent.h"

namespace {

using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;

constexpr const char16_t *kOptionsValue = u"Options";
constexpr const char16_t *kDefaultDictionary = u"en_US"; // when the engine names none
// The word lists, in the order they are consulted.
constexpr const char *kWebWordsFile = "Dictionary/WebWords.txt"; // shipped
constexpr const char16_t *kUserWordsFile = u"UserWords.txt";     // the user's, takes Add
constexpr const char16_t *kAutoCorrectFile = u"autocorrect.txt"; // the user's, auto-correct entries
constexpr int kTipDraws = 5, kTipWinningDraw = 3;
constexpr int kLiveSpellDelayMs = 0;      // the timer runs after the event that changed something
constexpr int kTypingPauseMs = 500;       // then the word being typed is checked
constexpr int64_t kLiveLineLimit = 20000; // units of one line checked live
constexpr int64_t kTagLookBack = 4096;    // bytes searched back for an open tag
constexpr const char *kSpellActionProperty = "KySpellMenuAction";

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool ready() { return prg && prg->vol.firstIdle.load(); }

QString userDictionaryFolder()
{
    if (!prg) return QString();
    const StrStore &folder = prg->userDataFolder();
    return QString::fromUtf16(folder.c_str(), qsizetype(folder.length())) + QStringLiteral("/Dictionary");
}

// The engine configuration's spelling options over the component's; nothing
// changes while the engine has no configuration.
void readEngineSpellOptions(KySpellOptions &options)
{
    using namespace KyEngine;
    if (!prg || prg->vol.configHandle < 0 || !PMQGetString2W || !PMQGetIntegerEZ || !PMQGetFlag) return;
    const int64_t cfg = prg->vol.configHandle;
    auto setFlag = [&options](uint32_t flag, bool on) {
        options.flags = on ? (options.flags | flag) : (options.flags & ~flag);
    };
    const char16_t *dictionary = PMQGetString2W(cfg, QVE_CFG_SPELL_DICTIONARY, 0);
    options.mainDictionary = dictionary && *dictionary ? std::u16string(dictionary)
                                                       : std::u16string(kDefaultDictionary);
    options.ignoreList.clear();
    for (int64_t i = 0;; ++i) {
        const char16_t *word = PMQGetString2W(cfg, QVE_CFG_SPELL_IGNORED_WORD, i);
        if (!word) break;
        options.ignoreList.emplace_back(word);
    }
    setFlag(KySpellOptions::IGNORE_ALL_CAPS, PMQGetIntegerEZ(cfg, QVE_CFG_SPELL_IGNORE_ALL_CAPITALS) == 1);
    setFlag(KySpellOptions::REPEATED_WORDS, PMQGetFlag(cfg, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS) == 1);
}

void saveSpellOptionFlags(const KySpellComponent &checker)
{
    KyRegistryExW store(0);
    if (store.OpenKey(kSpellSettingsKey, true)) store.WriteInteger(kOptionsValue, int32_t(checker.options().flags));
    store.done();
}

} // namespace

// ---------------------------------------------------------------------------
// Live spelling

class KyLiveSpell : public QObject {
public:
    explicit KyLiveSpell(KySpellController *owner) : m_owner(owner)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kLiveSpellDelayMs);
        // Loading a dictionary takes longer than showing the window: the
        // first marks wait for a view's first paint.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_painted) runPending(false);
        });
        m_pause.setSingleShot(true);
        m_pause.setInterval(kTypingPauseMs);
        connect(&m_pause, &QTimer::timeout, this, [this] { runPending(true); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            m_timer.start();
        }
        if (m_painted) watched->removeEventFilter(this);
        return false;
    }

    bool isAttached(KyEditView *view) const { return m_views.count(view) != 0; }

    void attach(KyEditView *view)
    {
        if (!view || isAttached(view)) return;
        View &state = m_views[view];
        // Setting an indicator's look, even to the look it has, makes the
        // editor measure every visible line again on its next paint.
        constexpr long kRed = 0x0000FF; // Scintilla's colours are BGR
        if (view->SendScintilla(QsciScintillaBase::SCI_INDICGETSTYLE, KyEditView::kSpellIndicator) !=
                QsciScintillaBase::INDIC_SQUIGGLEPIXMAP ||
            view->SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, KyEditView::kSpellIndicator) != kRed) {
            view->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, KyEditView::kSpellIndicator,
                                QsciScintillaBase::INDIC_SQUIGGLEPIXMAP);
            view->setIndicatorForegroundColor(QColor(Qt::red), KyEditView::kSpellIndicator);
        }
        state.modified = connect(view, &QsciScintillaBase::SCN_MODIFIED, this,
                                 [this, view](int position, int type, const char *, int length, int linesAdded, int,
                                              int, int, int,
                                              int) { noteEdit(view, position, type, length, linesAdded); });
        state.updated = connect(view, &QsciScintillaBase::SCN_UPDATEUI, this,
                                [this, view](int updated) { noteView(view, updated); });
        connect(view, &QObject::destroyed, this, [this, view] { m_views.erase(view); });
        if (!m_painted) view->viewport()->installEventFilter(this);
        m_timer.start();
    }

    void detach(KyEditView *view)
    {
        auto it = m_views.find(view);
        if (it == m_views.end()) return;
        disconnect(it->second.modified);
        disconnect(it->second.updated);
        m_views.erase(it);
        clearMarks(view);
    }

    static void clearMarks(KyEditView *view)
    {
        const long length = long(view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        view->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, KyEditView::kSpellIndicator);
        view->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, length);
    }

    // Checks what the views have pending; typingPaused: the words being
    // typed too.
    void runPending(bool typingPaused)
    {
        m_timer.stop();
        if (typingPaused) m_pause.stop();
        KySpellComponent *checker = m_owner->checker();
        if (!checker) return;
        for (auto &entry : m_views) {
            // Named, not a structured binding: the lambdas below capture the view.
            KyEditView *const view = entry.first;
            auto &state = entry.second;
            if (state.typed.first >= 0 && (typingPaused || !caretIn(view, state.typed))) state.pending = true;
            if (!state.pending) continue;
            state.pending = false;
            if (!spellable(view)) {
                if (state.marked) clearMarks(view);
                state.marked = false;
                state.typed = kNoRange;
                continue;
            }
            state.marked = true;
            using Sci = QsciScintillaBase;
            const int64_t lines = view->SendScintilla(Sci::SCI_GETLINECOUNT);
            const int64_t first = view->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE,
                                                      view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE));
            const int64_t last = std::min(lines - 1, first + int64_t(view->SendScintilla(Sci::SCI_LINESONSCREEN)) + 1);
            auto lineStart = [view](int64_t line) {
                return int64_t(view->SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line));
            };
            auto lineEnd = [view](int64_t line) {
                return int64_t(view->SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line));
            };
            Checked done;
            if (state.wholeScreen) {
                for (int64_t line = first; line <= last; ++line)
                    checkLine(*checker, view, line);
                done.range = {lineStart(first), lineEnd(last)};
            } else if (state.edits == 1 && state.dirtyFrom == state.dirtyTo && state.dirtyFrom >= first &&
                       state.dirtyFrom <= last) {
                // Typing: the edit ends at the caret of a view on this text.
                const int64_t at = state.editTo;
                const bool typing = !typingPaused && anyViewOn(view, [at](KyEditView *v) {
                    return v->SendScintilla(Sci::SCI_GETCURRENTPOS) == at &&
                           v->SendScintilla(Sci::SCI_GETSELECTIONEMPTY);
                });
                done = checkAround(*checker, view, state.editFrom, state.editTo, typing ? at : -1);
            } else if (state.dirtyFrom >= 0) {
                const int64_t from = std::max(first, state.dirtyFrom), to = std::min(last, state.dirtyTo);
                for (int64_t line = from; line <= to; ++line)
                    checkLine(*checker, view, line);
                if (from <= to) done.range = {lineStart(from), lineEnd(to)};
            }
            state.wholeScreen = false;
            state.dirtyFrom = state.dirtyTo = -1;
            state.edits = 0;
            // The word typed before: still being typed, just checked, or left
            // (or typing paused) and checked now.
            const Range before = state.typed;
            state.typed = done.typed;
            if (before.first >= 0 && !overlaps(before, done.typed) && !within(before, done.range) &&
                (typingPaused || done.typed.first >= 0 || !caretIn(view, before)))
                checkAround(*checker, view, before.first, before.second, -1);
            else if (before.first >= 0 && done.typed.first < 0 && !within(before, done.range))
                state.typed = before; // the caret is still in it
            if (done.typed.first >= 0) m_pause.start();
        }
    }

    // Every view checks its screen again (new options or word lists).
    void recheckAll()
    {
        for (auto &[view, state] : m_views) {
            state.pending = state.wholeScreen = true;
        }
        if (!m_views.empty()) m_timer.start();
    }

private:
    using Range = std::pair<int64_t, int64_t>; // [from, to) in document bytes
    static constexpr Range kNoRange{-1, -1};

    struct View {
        QMetaObject::Connection modified, updated;
        bool pending = true, wholeScreen = true, marked = false;
        int64_t dirtyFrom = -1, dirtyTo = -1;
        // The text the only edit since the last check touched, in document bytes.
        int edits = 0;
        int64_t editFrom = -1, editTo = -1;
        int64_t firstLine = -1;
        void *document = nullptr;
        // The word being typed, not checked yet; kNoRange when none.
        Range typed = kNoRange;
    };

    // What a pass checked, and the word it left for later.
    struct Checked {
        Range range = kNoRange, typed = kNoRange;
    };

    static bool overlaps(const Range &a, const Range &b)
    {
        return a.first >= 0 && b.first >= 0 && a.first <= b.second && b.first <= a.second;
    }
    static bool within(const Range &inner, const Range &outer)
    {
        return outer.first >= 0 && outer.first <= inner.first && inner.second <= outer.second;
    }
    // Whether test holds for a view showing the text view shows (view
    // included): the two views may show one text, whose marks are one.
    template <class Test>
    bool anyViewOn(KyEditView *view, Test test) const
    {
        if (test(view)) return true;
        const auto text = view->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER);
        for (const auto &entry : m_views)
            if (entry.first != view && entry.first->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER) == text &&
                test(entry.first))
                return true;
        return false;
    }
    // A word's end counts as inside it: the caret there is still typing it.
    bool caretIn(KyEditView *view, const Range &word) const
    {
        return anyViewOn(view, [&word](KyEditView *v) {
            const int64_t caret = v->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
            return word.first < caret && caret <= word.second;
        });
    }

    void noteEdit(KyEditView *view, int position, int type, int length, int linesAdded)
    {
        if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))) return;
        auto it = m_views.find(view);
        if (it == m_views.end()) return;
        View &state = it->second;
        const int64_t from = view->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)position);
        int64_t to = from + std::max(linesAdded, 0);
        if (type & QsciScintillaBase::SC_MOD_INSERTTEXT)
            to = view->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)(position + length));
        // The word being typed moves with the text; an insertion at its end
        // lengthens it.
        if (state.typed.first >= 0) {
            Range &t = state.typed;
            if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
                if (position < t.first) t.first += length;
                if (position <= t.second) t.second += length;
            } else {
                auto moved = [position, length](int64_t at) {
                    return at <= position ? at : std::max<int64_t>(position, at - length);
                };
                t = {moved(t.first), moved(t.second)};
            }
        }
        state.dirtyFrom = state.dirtyFrom < 0 ? from : std::min(state.dirtyFrom, from);
        state.dirtyTo = std::max(state.dirtyTo, to);
        if (state.edits++ == 0) {
            state.editFrom = position;
            state.editTo = (type & QsciScintillaBase::SC_MOD_INSERTTEXT) ? position + length : position;
        }
        state.pending = true;
        m_timer.start();
    }

    void noteView(KyEditView *view, int updated)
    {
        auto it = m_views.find(view);
        if (it == m_views.end()) return;
        View &state = it->second;
        // The caret left the word being typed.
        if ((updated & QsciScintillaBase::SC_UPDATE_SELECTION) && state.typed.first >= 0 &&
            !caretIn(view, state.typed)) {
            state.pending = true;
            m_timer.start();
        }
        const int64_t first = view->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        void *document = reinterpret_cast<void *>(view->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER));
        if (first == state.firstLine && document == state.document) return;
        if (document != state.document) state.typed = kNoRange; // a place in another text
        state.firstLine = first;
        state.document = document;
        state.pending = state.wholeScreen = true;
        m_timer.start();
    }

    // Documents whose syntax scheme leaves live spelling off are not marked.
    static bool spellable(KyEditView *view)
    {
        const KyEditDocument *doc = view->editDocument();
        if (!doc || doc->syntaxScheme.isEmpty() || !prg) return true;
        const parserclass *scheme = parserclass::getParserClassPointer(&prg->vol.parsers, parserclass::BY_SHORT_NAME, 0,
                                                                       doc->syntaxScheme.toStdU16String().c_str());
        return !scheme || (scheme->parserFlags & parserclass::FLAG_LIVE_SPELLING);
    }

    static void checkLine(KySpellComponent &checker, KyEditView *view, int64_t line)
    {
        checkRange(checker, view, view->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line),
                   view->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, (unsigned long)line), -1);
    }

    // One edit on one line: only the words it touched, from the blank before
    // it to the blank after it.  Words, addresses and references hold no
    // blanks; a tag the text starts in is skipped as at a line's start.  The
    // word the caret is typing (caret inside it or at its end; -1: none) is
    // left out.
    static Checked checkAround(KySpellComponent &checker, KyEditView *view, int64_t from, int64_t to, int64_t caret)
    {
        using Sci = QsciScintillaBase;
        const int64_t line = view->SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)from);
        const int64_t lineStart = view->SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const int64_t lineEnd = view->SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
        from = std::clamp(from, lineStart, lineEnd);
        to = std::clamp(to, from, lineEnd);
        auto blank = [view](int64_t pos) {
            const auto c = char(view->SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)pos));
            return c == ' ' || c == '\t';
        };
        while (from > lineStart && !blank(from - 1) && to - from < kLiveLineLimit)
            --from;
        while (to < lineEnd && !blank(to) && to - from < kLiveLineLimit)
            ++to;
        // A token longer than a line is checked: the line's own limit applies.
        if (to - from >= kLiveLineLimit) from = lineStart, to = lineEnd;
        return Checked{{from, to}, checkRange(checker, view, from, to, caret)};
    }

    // Marks the misspelled words of [start, end), a line or the part of one
    // between two blanks, but for the word the caret is typing, which is
    // returned (kNoRange when none); marks that stay are left alone.
    static Range checkRange(KySpellComponent &checker, KyEditView *view, int64_t start, int64_t end, int64_t caret)
    {
        Range typed = kNoRange;
        const std::vector<Range> marks = misspelled(checker, view, start, end, caret, typed);
        // A changed mark repaints the line: marks that stay are left alone.
        if (marks == markedRanges(view, start, end)) return typed;
        view->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, KyEditView::kSpellIndicator);
        view->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, (unsigned long)start, long(end - start));
        for (const Range &r : marks)
            view->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, (unsigned long)r.first,
                                long(r.second - r.first));
        return typed;
    }

    // The ranges the indicator covers in [start, end).
    static std::vector<Range> markedRanges(KyEditView *view, int64_t start, int64_t end)
    {
        std::vector<Range> out;
        for (int64_t pos = start; pos < end;) {
            const auto next = int64_t(
                view->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, KyEditView::kSpellIndicator, long(pos)));
            const int64_t runEnd = std::min(end, next > pos ? next : end);
            if (view->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, KyEditView::kSpellIndicator, long(pos)))
                out.emplace_back(pos, runEnd);
            pos = runEnd;
        }
        return out;
    }

    // The misspelled words of the line [start, end), as document ranges; the
    // word the caret is typing goes to typed instead, unasked.
    static std::vector<Range> misspelled(KySpellComponent &checker, KyEditView *view, int64_t start, int64_t end,
                                         int64_t caret, Range &typed)
    {
        std::vector<Range> marks;
        if (end <= start) return marks;
        // Asked first: reading another range may move the text the line's pointer shows.
        const bool inTag = startsInsideTag(view, start);
        const auto *bytes = reinterpret_cast<const char *>(
            view->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, (unsigned long)start, long(end - start)));
        if (!bytes) return marks;
        const QByteArray buffer = QByteArray::fromRawData(bytes, qsizetype(end - start));
        // A line that starts inside a tag is checked from the tag's end.
        int64_t skip = 0;
        if (inTag) {
            const int gt = buffer.indexOf('>');
            if (gt < 0) return marks;
            skip = gt + 1;
        }
        const int64_t limit = std::min<int64_t>(buffer.size(), skip + kLiveLineLimit * 3);
        const QString text = QString::fromUtf8(buffer.constData() + skip, qsizetype(limit - skip));
        // UTF-16 index -> byte offset inside the checked text.
        std::vector<int32_t> byteAt(size_t(text.size()) + 1, 0);
        int32_t b = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            byteAt[size_t(i)] = b;
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c))
                b += 2; // the pair's four bytes, split over its two units
            else if (QChar::isLowSurrogate(c))
                b += 2;
            else
                b += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        byteAt[size_t(text.size())] = b;
        KySpellWordParser parser;
        parser.preCheck = [&checker](const std::u16string &w) { return checker.runPreCheckIgnore(w); };
        parser.setText(text.toStdU16String());
        std::u16string word;
        while (parser.nextWord(word)) {
            const size_t wordEnd = parser.position(), wordStart = wordEnd - word.size();
            const Range at{start + skip + byteAt[wordStart], start + skip + byteAt[wordEnd]};
            if (at.first < caret && caret <= at.second) {
                typed = at;
                continue;
            }
            if (checker.wordAcceptable(word)) continue;
            marks.push_back(at);
        }
        return marks;
    }

    static bool startsInsideTag(KyEditView *view, int64_t start)
    {
        const int64_t from = std::max<int64_t>(0, start - kTagLookBack);
        if (from == start) return false;
        const auto *buffer = reinterpret_cast<const char *>(
            view->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, (unsigned long)from, long(start - from)));
        if (!buffer) return false;
        for (qsizetype i = start - from - 1; i >= 0; --i) {
            if (buffer[i] == '>') return false;
            if (buffer[i] == '<') return true;
        }
        return false;
    }

    KySpellController *m_owner;
    QTimer m_timer, m_pause;
    bool m_painted = false; // a view has been painted
    std::map<KyEditView *, View> m_views;
};

// ---------------------------------------------------------------------------
// The component, its lists and options

KySpellController::KySpellController(KySpellHost &host) : m_host(host) {}

KySpellController::~KySpellController() = default;

void KySpellController::init()
{
    m_checker = std::make_unique<KySpellComponent>();
    const QString userFolder = userDictionaryFolder();
    if (!userFolder.isEmpty()) {
        m_checker->setUserDictionaryFolders({userFolder});
        m_checker->addCustomDictionary(KyShippedDataPath(QLatin1String(kWebWordsFile)), false);
        m_checker->addCustomDictionary(userFolder + u'/' + QString::fromUtf16(kUserWordsFile), true);
        m_checker->addCustomDictionary(userFolder + u'/' + QString::fromUtf16(kAutoCorrectFile), false);
    }
    m_live = std::make_unique<KyLiveSpell>(this);
    // The engine may ask for the setup again from a job's thread: the window rereads on its own.
    QObject *context = m_live.get();
    m_checker->onConfigurationChanged = [this, context] {
        if (QThread::currentThread() == context->thread())
            reloadOptions();
        else
            KyMainThreadCalls::post(context, [this] { reloadOptions(); });
    };
    reloadOptions();
    if (!tipRandom) tipRandom = [] { return int(QRandomGenerator::global()->bounded(kTipDraws)); };
    if (interfaceclass *i = ifc()) m_host.setMenuChecked("OptionsLiveSpell", i->Flags3 & B3::LIVE_SPELLING);
    if (QMenu *popup = m_host.editorPopupMenu())
        QObject::connect(popup, &QMenu::aboutToShow, context, [this] { addPopupItems(); });
}

void KySpellController::addPopupItems()
{
    QMenu *popup = m_host.editorPopupMenu();
    if (!popup) return;
    // The spelling items of the last popup go first.
    for (QAction *a : popup->actions())
        if (a->property(kSpellActionProperty).toBool()) {
            popup->removeAction(a);
            a->deleteLater();
        }
    KyEditView *view = m_host.lastEditView();
    if (!view || !m_live || !m_live->isAttached(view) || !m_checker) return;
    // The word under the mouse, else under the caret, when it is marked.
    int64_t pos = view->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE,
                                      (unsigned long)view->viewport()->mapFromGlobal(QCursor::pos()).x(),
                                      long(view->viewport()->mapFromGlobal(QCursor::pos()).y()));
    auto marked = [view](int64_t p) {
        return p >= 0 &&
               view->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, KyEditView::kSpellIndicator, long(p)) != 0;
    };
    if (!marked(pos)) pos = view->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    if (!marked(pos) && pos > 0 && marked(pos - 1)) --pos;
    if (!marked(pos)) return;
    const int64_t from = view->SendScintilla(QsciScintillaBase::SCI_INDICATORSTART, KyEditView::kSpellIndicator,
                                             long(pos));
    const int64_t to = view->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, KyEditView::kSpellIndicator, long(pos));
    const std::u16string word = view->textBetween(from, to).toStdU16String();
    QAction *before = popup->actions().isEmpty() ? nullptr : popup->actions().first();
    auto add = [&](const QString &caption, const char *name, std::function<void()> run) {
        auto *a = new QAction(caption, popup);
        a->setObjectName(QLatin1String(name));
        a->setProperty(kSpellActionProperty, true);
        QObject::connect(a, &QAction::triggered, m_live.get(), std::move(run));
        popup->insertAction(before, a);
        return a;
    };
    const QPointer<KyEditView> target(view);
    auto replaceWord = [target, from, to](const std::u16string &with) {
        if (!target || target->isReadOnly()) return;
        const QByteArray utf8 = QString::fromStdU16String(with).toUtf8();
        target->beginUndoAction();
        target->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)from, long(to));
        target->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)utf8.size(), utf8.constData());
        target->endUndoAction();
    };
    const std::vector<std::u16string> suggestions = m_checker->suggestions(word);
    for (const std::u16string &s : suggestions)
        add(QString::fromStdU16String(s), "SpellSuggestion", [replaceWord, s] { replaceWord(s); });
    if (suggestions.empty()) add(QStringLiteral("(no suggestions)"), "SpellNoSuggestions", [] {})->setEnabled(false);
    add(QStringLiteral("Ignore All"), "SpellIgnoreAll", [this, word] {
        m_checker->ignoreAlways(word);
        m_live->recheckAll();
    });
    add(QStringLiteral("Add to Dictionary"), "SpellAddWord", [this, word] {
        if (!m_checker->addWord(word))
            m_host.displayMessage(u"The word could not be added to your word list.", u"Quorvale: Cannot Add Word",
                                  KyWindowHost::BOX_ERROR, u"Can't add the word.");
        m_live->recheckAll();
    });
    popup->insertSeparator(before)->setProperty(kSpellActionProperty, true);
}

void KySpellController::reloadOptions()
{
    if (!m_checker) return;
    KySpellOptions options = m_checker->options();
    // Live spelling is the window's own switch; everything else the engine's
    // spell-check job uses too, so that both report the same words.
    KyRegistryExW store(0);
    if (store.OpenKeyReadOnly(kSpellSettingsKey)) {
        uint32_t flags = 0;
        if (store.ReadInteger(kOptionsValue, flags))
            options.flags = (options.flags & ~KySpellOptions::LIVE_SPELLING) | (flags & KySpellOptions::LIVE_SPELLING);
    }
    store.done();
    readEngineSpellOptions(options);
    m_checker->setOptions(options);
    if (m_live) m_live->recheckAll();
}

std::shared_ptr<KySpellCustomDictionary> KySpellController::customDictionary(const char16_t *text) const
{
    if (!m_checker || !text) return nullptr;
    for (int64_t i = 0; i < m_checker->customDictionaryCount(); ++i) {
        auto list = m_checker->customDictionary(i);
        if (list && list->name.find(text) != std::u16string::npos) return list;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Dialog checks

int KySpellController::checkInForm(unsigned flags)
{
    if (m_host.isShuttingDown() || !ready()) return SPELL_DONE;
    interfaceclass *i = ifc();
    if ((flags & (SPELL_ONE_DOCUMENT | SPELL_ALL_DOCUMENTS)) && !m_tipOffered && i) {
        m_tipOffered = true;
        if (tipRandom && tipRandom() == kTipWinningDraw)
            showTipOnForm(nullptr,
                          u"In the 'Spelling' dialog for misspelled words, you can type over (or edit) the red "
                          u"misspelled word and then click 'Change' to change it.",
                          &i->TipFlags2, interfaceclass::TipFlags2Bits::SPELL_DIALOG_EDIT, KY_TIP_MODAL);
    }
    // The auto-correct list takes part only when the option says so.
    std::shared_ptr<KySpellCustomDictionary> autoCorrect;
    if (i && !(i->Flags4 & B4::AUTOCORRECT_IN_DIALOG) && m_checker)
        if (auto list = customDictionary(kAutoCorrectFile)) autoCorrect = m_checker->takeCustomDictionary(list->name);
    const int result = checkInFormWork(flags);
    if (autoCorrect) m_checker->putCustomDictionary(std::move(autoCorrect));
    return result;
}

int KySpellController::checkInFormWork(unsigned flags)
{
    if (!m_checker) return SPELL_DONE;
    // Dual capitals have no meaning to the checker here, so the options need
    // no change for the check; a check changes no option either.
    const KySpellOptions saved = m_checker->options();
    struct Restore {
        KySpellComponent &c;
        const KySpellOptions &o;
        ~Restore() { c.setOptions(o); }
    } restore{*m_checker, saved};

    if (flags & SPELL_ALL_DOCUMENTS) {
        const int count = m_host.tabCount();
        if (count == KySpellHost::NO_TAB_CONTROL) return SPELL_NO_TAB_CONTROL;
        if (count == KySpellHost::NO_TAB_RECORD) return PMQError(-1, u"KySpellCheckInForm", u"tabinfo is nullptr");
        for (int n = 0; n < count; ++n) {
            m_host.selectTab(n);
            const bool last = n == count - 1;
            checkInForm(last ? SPELL_ONE_DOCUMENT : SPELL_ONE_DOCUMENT | SPELL_NO_END_MESSAGE);
            if (m_lastCanceled && !last &&
                m_host.displayMessage(u"Cancel all remaining spell checks?",
                                      u"Quorvale: Cancel Remaining Spell Checks?", KyWindowHost::BOX_QUESTION,
                                      u"Cancel spell checks?") == IDYES)
                break;
        }
        return SPELL_DONE;
    }
    if (!(flags & SPELL_ONE_DOCUMENT)) return SPELL_DONE;
    if (m_running) return SPELL_DONE; // one dialog check at a time
    m_lastCanceled = false;           // a refused check cancels nothing
    KyEditView *view = viewToCheck();
    int reason = 0;
    if (!canCheck(view, reason)) {
        const char16_t *instruction = reason & SPELL_REASON_EMPTY       ? u"Can't spell check an empty document."
                                      : reason & SPELL_REASON_READ_ONLY ? u"Can't spell check a read only document."
                                                                        : u"Can't spell check this document.";
        m_host.displayMessage(u"", u"Quorvale: Cannot Spell Check", KyWindowHost::BOX_ERROR, instruction);
        return SPELL_DONE;
    }
    const bool selection = flags & SPELL_SELECTION_ONLY;
    m_host.setStatusText(selection ? u"Beginning spell check for selected text only..."
                                   : u"Beginning smart spell check...",
                         KyWindowHost::STATUS_PLAIN);
    m_running = true;
    KySpellDialogRun run;
    run.onAddFailed = [this](const std::u16string &) {
        m_host.displayMessage(u"The word could not be added to your word list.", u"Quorvale: Cannot Add Word",
                              KyWindowHost::BOX_ERROR, u"Can't add the word.");
    };
    const KySpellDialogRun::Result result = run.run(*m_checker, *view, selection, m_host.dialogParent());
    m_running = false;
    m_lastCanceled = result.canceled;
    // The dialog's option changes are kept after every check; the custom
    // dictionaries were written as each word went in.
    saveSpellOptionFlags(*m_checker);
    if (m_live) m_live->recheckAll();
    if (!(flags & SPELL_NO_END_MESSAGE)) {
        QString text = result.canceled ? QStringLiteral("The spell check was canceled.")
                                       : QStringLiteral("The spell check is complete.");
        text += QStringLiteral("\n\nWords checked: %1").arg(result.wordsChecked);
        m_host.displayMessage(text.toStdU16String().c_str(), u"Quorvale: Spell Check", KyWindowHost::BOX_INFO,
                              result.canceled ? u"Spell check canceled." : u"Spell check complete.");
    }
    return SPELL_DONE;
}

KyEditView *KySpellController::viewToCheck()
{
    KyEditView *active = m_host.activeEditView();
    if (KyEditView *focused = m_host.focusedEditView()) {
        if (focused == active) return focused;
        // Any editor the user can type in: a scratch pad too, not the structure view.
        const KyEditDocument *doc = focused->editDocument();
        if (doc && !doc->isReadOnly() && !focused->isReadOnly()) return focused;
    }
    return active;
}

bool KySpellController::canCheck(KyEditView *view, int &reason)
{
    reason = 0;
    KyEditDocument *doc = view ? view->editDocument() : nullptr;
    if (!doc) return false;
    if (doc->characterCount() == 0) reason |= SPELL_REASON_EMPTY;
    if (doc->isReadOnly()) reason |= SPELL_REASON_READ_ONLY;
    return reason == 0;
}

void KySpellController::OptionsSpellCheckerClick()
{
    interfaceclass *i = ifc();
    if (m_host.isShuttingDown() || !i || !m_checker) return;
    setLiveSpelling(i->Flags3 & B3::LIVE_SPELLING);
    // The engine's spelling page ends with the setup-again request, which
    // rereads the options (reloadOptions).
    if (KyEngine::PMQSpellCheckW) KyEngine::PMQSpellCheckW(QVE_REQUEST_SPELL_OPTIONS);
    const bool live = m_checker->hasOptionFlag(KySpellOptions::LIVE_SPELLING);
    i->Flags3 = live ? (i->Flags3 | B3::LIVE_SPELLING) : (i->Flags3 & ~B3::LIVE_SPELLING);
    m_host.setMenuChecked("OptionsLiveSpell", live);
}

void KySpellController::OptionsLiveSpellClick()
{
    interfaceclass *i = ifc();
    if (m_host.isShuttingDown() || !i) return;
    i->Flags3 ^= B3::LIVE_SPELLING;
    m_host.updateLiveSpellingView();
    m_host.setMenuChecked("OptionsLiveSpell", i->Flags3 & B3::LIVE_SPELLING);
}

// ---------------------------------------------------------------------------
// Live spelling on and off

void KySpellController::setLiveSpelling(bool on)
{
    // On only while the program's option is on too.
    if (interfaceclass *i = ifc()) setLiveSpellingOption(on && (i->Flags3 & B3::LIVE_SPELLING));
}

void KySpellController::setLiveSpellingOption(bool on)
{
    if (!m_checker || !m_live) return;
    for (KyEditView *view : {m_host.documentView(0), m_host.documentView(1)})
        on ? m_live->attach(view) : m_live->detach(view);
    if (m_checker->hasOptionFlag(KySpellOptions::LIVE_SPELLING) == on) return;
    m_checker->setOptionFlag(KySpellOptions::LIVE_SPELLING, on);
    saveSpellOptionFlags(*m_checker);
}

bool KySpellController::liveSpellingOption() const
{
    return m_checker && m_checker->hasOptionFlag(KySpellOptions::LIVE_SPELLING);
}

void KySpellController::liveSpellNow(bool typingPaused)
{
    if (m_live) m_live->runPending(typingPaused);
}
