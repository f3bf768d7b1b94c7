#pragma once
// The selected-text tools (case, tags, entities, references, white space,
// URL coding, normalisation) as one table: each takes the selected text and
// says what goes back and which status note to show.
#include <QString>

namespace KyTextTools {

enum class Tool {
    Lowercase,
    Uppercase,
    InvertCase,
    Capitalize,
    ToEntities,
    ToReferences,
    NonAsciiToReferences,
    ReferencesToChars,
    RemoveTags,
    RemoveAllWhitespace,
    UrlEncode,
    UrlDecode,
    NormalizeC,
};

// Status kinds of the note (the main window's setStatusBarText kinds).
constexpr unsigned NOTE_KIND = 0x4;
constexpr unsigned ERROR_KIND = 0x2;

struct Outcome {
    bool replace = false; // put text back as the selection
    QString text;
    QString note; // empty: no note
    unsigned kind = NOTE_KIND;
};

// An empty selection gives a note only for the URL tools.
Outcome apply(Tool tool, const QString &selection);

// The test seam for a failing normaliser.
extern bool (*normalizeSeam)(const QString &in, QString &out);

} // namespace KyTextTools
