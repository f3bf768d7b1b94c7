#pragma once
// One spell check over an edit view: the words of the document (or of its
// selection) in order, through the spell component's word parser, stopping
// at each word the component does not accept and at repeated words.  Every
// change is one undo step of the view.
//
// The parser works on a copy of the text taken at the start; changes made
// since are kept as a running offset (they only ever happen at or before the
// word last returned), so document offsets stay exact without parsing again.
// Offsets are UTF-16 units.  UI thread only.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

#include "platform/KySpellComponent.h"

class KyEditView;

struct KySpellHit {
    int64_t start = 0, end = 0; // the document range the stop covers
    std::u16string word;        // the word as written
    bool repeated = false;      // the same word twice: the range covers the blank before it
};

class KySpellRun {
public:
    // selectionOnly: the view's selection; otherwise the whole document.
    KySpellRun(KySpellComponent &checker, KyEditView &view, bool selectionOnly);

    // The next stop; false at the end.  Words with an auto-correct entry
    // are changed on the way without a stop.
    bool next(KySpellHit &hit);
    // Replaces the range [start, end) of the document (one undo step).
    void replace(int64_t start, int64_t end, const std::u16string &with);
    // Replaces this and every later occurrence of the hit's word.
    void changeAll(const KySpellHit &hit, const std::u16string &with);
    // The text around a hit, cut at sentence ends (at most a few hundred
    // units each side), and the hit's place in it.
    std::u16string sentence(const KySpellHit &hit, int64_t &from, int64_t &wordAt) const;

    int64_t wordsChecked() const { return m_checked; }
    int64_t autoCorrected() const { return m_autoCorrected; }

private:
    int64_t documentOffset(size_t parsed) const { return m_base + int64_t(parsed) + m_delta; }
    std::u16string documentText(int64_t from, int64_t to) const;

    KySpellComponent &m_checker;
    KyEditView &m_view;
    KySpellWordParser m_parser;
    int64_t m_base = 0;         // document offset of the copy's start
    int64_t m_delta = 0;        // length change of the replacements made so far
    int64_t m_skipUntil = 0;    // document offset: words before it were edited by hand
    size_t m_previousStart = 0; // the previous word in m_parsed
    int64_t m_previousEnd = -1;
    std::map<std::u16string, std::u16string> m_changeAll;
    // Words the component accepted in this run: text repeats its words, and
    // nothing in a run takes a word back (Add and Ignore All only accept).
    std::unordered_set<std::u16string> m_accepted;
    int64_t m_checked = 0, m_autoCorrected = 0;
};
