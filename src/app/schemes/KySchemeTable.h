#pragma once
// KySchemeTable: the colour and syntax schemes read from the scheme files,
// by short name.  A colour scheme gives each token class (tag, attribute,
// string, comment, ...) its colours; a syntax scheme names a QScintilla lexer
// and maps the lexer's style numbers to token classes.  The program keeps one
// shared table, filled once at start-up (KySchemes::loadAll) and read-only
// afterwards; edit views take their lexer and style colours from it.
//
// Colour scheme file:
//   <colorscheme>
//     <class name="tag" color="#000080" background="#FFFFFF" bold="1" italic="0"/>
//   </colorscheme>
// Syntax scheme file (lexer "" or "none": no lexer, the text stays plain):
//   <syntaxscheme lexer="html">
//     <style id="1" class="tag"/>
//   </syntaxscheme>
// Anything else (an unknown element, class, lexer, colour or style number)
// makes the file malformed: it is refused whole.
#include <QColor>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "app/schemes/parserclass.h"

class QObject;
class QsciLexer;
class KyEditDocument;

enum class KyTokenClass : int {
    Default,
    Tag,
    Attribute,
    String,
    Comment,
    Keyword,
    Number,
    Operator,
    Entity,
    Preprocessor,
    Variable,
    Regex,
    Selector,
    Error,
    Count
};

struct KyColorScheme {
    struct Entry {
        bool set = false;         // the file names the class
        QColor color, background; // background invalid: the view's paper
        bool bold = false, italic = false;
    };
    QString name;
    Entry classes[int(KyTokenClass::Count)];
    const Entry &entry(KyTokenClass c) const { return classes[int(c)]; }
};

struct KySyntaxScheme {
    QString name;
    QString lexer;                                    // empty: no lexer
    std::vector<std::pair<int, KyTokenClass>> styles; // style number -> token class
};

class KySchemeTable {
public:
    // The largest style number a lexer uses.
    static constexpr int kMaxStyle = 255;

    // Read a file into the entry of that name (replacing an older one).
    // False, with a reason in error, when the file cannot be read or is
    // malformed; the table is then unchanged.
    bool loadColorScheme(const QString &name, const QString &path, QString *error);
    bool loadSyntaxScheme(const QString &name, const QString &path, QString *error);

    // By name, without case; null when not loaded.
    const KyColorScheme *colorScheme(const QString &name) const;
    const KySyntaxScheme *syntaxScheme(const QString &name) const;
    size_t colorSchemeCount() const { return m_colors.size(); }
    size_t syntaxSchemeCount() const { return m_syntaxes.size(); }
    void clear();

    // The token class of a name ("tag", ...); Count when unknown.
    static KyTokenClass tokenClass(const QString &name);
    // True for the lexer names a syntax scheme may give.
    static bool isKnownLexer(const QString &name);

private:
    std::vector<std::unique_ptr<KyColorScheme>> m_colors;
    std::vector<std::unique_ptr<KySyntaxScheme>> m_syntaxes;
};

namespace KySchemes {

// The shared table.
const KySchemeTable &table();
// Start-up: builds the run-time state's scheme list when it is empty
// (built-in rows, then the user's values) and loads its scheme files into the
// shared table (a failure shows its box and leaves later schemes unloaded).
// Returns parserclass::loadLMDSchemes' result.  Edit views attached later take
// their document's scheme by themselves.
int loadAll();
// Loads a list into the shared table (emptied first); for loadAll and tests.
int loadInto(const parserclass::List *list);
// The start-up's head start: reads and checks the shipped scheme files on a
// thread, so that loadAll finds them done; a file loadAll names by another
// path is read as usual.  What loadAll leaves unused is dropped, so later
// loads read the files again.  The results and any failure box are loadAll's,
// as without it.
void prefetch();
// Waits for the thread and drops its results; loadAll calls it, and the
// exit for a start that never came to it.
void dropPrefetched();

// A new lexer of that name (null for none or an unknown name).
QsciLexer *createLexer(const QString &lexerName, QObject *parent);
// Every view of the document shows the document's current scheme.
void applyToViews(KyEditDocument *document);

} // namespace KySchemes
