// The word iteration of a spell check and the changes it makes.
#include "editor/spelling/KySpellRun.h"

#include <QString>

#include <algorithm>
#include <string_view>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"

namespace {

// Steps through the words of a copied text while changing the live document. KySpellRun::next maps
// each parsed word to its current document offset and settles what it can itself, by change-all
// entries, remembered accepted words, the component's verdict or auto-correction, before returning
// a stop. Changes go through replace, which updates the running shift and the skip limit that next
// relies on. A hit's offsets hold until the next replacement, so a stop must be handled before
// next is called again.
constexpr int64_t kSentenceReach = 300;   // units searched each side for a sentence end
constexpr size_t kAcceptedKept = 1 << 16; // distinct accepted words remembered at most

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

// Compared in place: this runs for almost every word of a check.
bool sameWordNoCase(std::u16string_view a, std::u16string_view b)
{
    // The case-insensitive comparison is left for words of equal length that differ.
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    return QStringView(a.data(), qsizetype(a.size()))
               .compare(QStringView(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

} // namespace

KySpellRun::KySpellRun(KySpellComponent &checker, KyEditView &view, bool selectionOnly)
    : m_checker(checker), m_view(view)
{
    if (selectionOnly) {
        const int64_t a = view.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const int64_t b = view.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        // The parser counts from the start of the copy, so the selection's start has to be added
        // to reach document offsets.
        m_base = view.offsetFromPosition(a);
        m_parser.setText(view.textBetween(a, b).toStdU16String());
    } else {
        m_parser.setText((view.editDocument() ? view.editDocument()->text() : view.text()).toStdU16String());
    }
    // The checker is held by reference here and in m_checker, so it must outlive the run.
    m_parser.preCheck = [&checker](const std::u16string &word) { return checker.runPreCheckIgnore(word); };
}

bool KySpellRun::next(KySpellHit &hit)
{
    const bool reportRepeats = m_checker.hasOptionFlag(KySpellOptions::REPEATED_WORDS);
    const std::u16string &parsed = m_parser.text();
    std::u16string word;
    while (m_parser.nextWord(word)) {
        const size_t endParsed = m_parser.position();
        const size_t startParsed = endParsed - word.size();
        // With a selection at 100, a word at 20 in the copy and 3 units gained so far, start is
        // 123.
        const int64_t start = documentOffset(startParsed), end = start + int64_t(word.size());
        if (start < m_skipUntil) continue;
        ++m_checked;
        // Kept in a local because the member is overwritten below, before the hit needs the old
        // value.
        const int64_t previousEnd = m_previousEnd;
        bool repeated = false;
        // A previous end of -1 means no word yet; testing it first keeps the cast from turning it
        // into a huge offset.
        if (reportRepeats && previousEnd >= 0 && size_t(previousEnd) < startParsed) {
            const std::u16string_view previous(parsed.data() + m_previousStart, size_t(previousEnd) - m_previousStart);
            repeated = sameWordNoCase(word, previous) &&
                       std::all_of(parsed.begin() + previousEnd, parsed.begin() + std::ptrdiff_t(startParsed), isBlank);
        }
        m_previousStart = startParsed;
        m_previousEnd = int64_t(endParsed);
        // This comes before the accepted words, since a correctly spelled word can still be a
        // repeat. "The the" counts, "the, the" does not.
        if (repeated) {
            hit = {documentOffset(size_t(previousEnd)), end, word, true};
            return true;
        }
        if (!m_changeAll.empty()) {
            // The lookup is by exact spelling, so an entry for "teh" leaves "Teh" to stop on its
            // own.
            if (auto it = m_changeAll.find(word); it != m_changeAll.end()) {
                replace(start, end, it->second);
                continue;
            }
        }
        if (m_accepted.count(word)) continue;
        if (m_checker.wordAcceptable(word)) {
            // Clearing loses no answers: forgotten words are simply put to the component again.
            if (m_accepted.size() >= kAcceptedKept) m_accepted.clear();
            m_accepted.insert(word);
            continue;
        }
        // Asked after acceptance, so an auto-correct entry for an accepted word has no effect.
        if (std::optional<std::u16string> fix = m_checker.autoCorrection(word)) {
            replace(start, end, *fix);
            ++m_autoCorrected;
            continue;
        }
        hit = {start, end, word, false};
        return true;
    }
    return false;
}

void KySpellRun::replace(int64_t start, int64_t end, const std::u16string &with)
{
    const int64_t from = m_view.positionFromOffset(start), to = m_view.positionFromOffset(end);
    const QByteArray utf8 = QString::fromStdU16String(with).toUtf8();
    m_view.beginUndoAction();
    m_view.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)from, long(to));
    m_view.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)utf8.size(), utf8.constData());
    m_view.endUndoAction();
    // Counted in UTF-16 units, not in the UTF-8 bytes sent to Scintilla: "has" to "have" adds 1.
    m_delta += int64_t(with.size()) - (end - start);
    // Words the replaced range covered beyond the stop were changed by hand.
    m_skipUntil = std::max(m_skipUntil, start + int64_t(with.size()));
}

void KySpellRun::changeAll(const KySpellHit &hit, const std::u16string &with)
{
    // Later occurrences are changed when next reaches them, each as its own undo step.
    m_changeAll[hit.word] = with;
    replace(hit.start, hit.end, with);
}

std::u16string KySpellRun::documentText(int64_t from, int64_t to) const
{
    return m_view.textBetween(m_view.positionFromOffset(from), m_view.positionFromOffset(to)).toStdU16String();
}

std::u16string KySpellRun::sentence(const KySpellHit &hit, int64_t &from, int64_t &wordAt) const
{
    const int64_t total = m_view.characterCount();
    const int64_t lo = std::max<int64_t>(0, hit.start - kSentenceReach);
    const int64_t hi = std::min(total, hit.end + kSentenceReach);
    const std::u16string before = documentText(lo, hit.start);
    const std::u16string after = documentText(hit.end, hi);
    // A mark ends a sentence when a blank follows, so "3.5" is not split.
    auto ends = [](const std::u16string &s, size_t i) {
        return s[i] == u'\n' ||
               ((s[i] == u'.' || s[i] == u'!' || s[i] == u'?') && i + 1 < s.size() && isBlank(s[i + 1]));
    };
    size_t head = 0;
    for (size_t i = before.size(); i-- > 0;)
        if (ends(before, i)) {
            head = i + 1;
            break;
        }
    // With "Hi. I " before the word, the end mark at 2 gives head 3, and skipping the blank gives
    // 4; the sentence starts at "I".
    while (head < before.size() && isBlank(before[head]))
        ++head;
    size_t tail = after.size();
    for (size_t i = 0; i < after.size(); ++i)
        if (ends(after, i)) {
            // A closing mark stays in the sentence, a line break does not.
            tail = after[i] == u'\n' ? i : i + 1;
            break;
        }
    from = lo + int64_t(head);
    wordAt = hit.start - from;
    return before.substr(head) + documentText(hit.start, hit.end) + after.substr(0, tail);
}
