/*
 * Builds the file-dialog filters from the user's stored list plus the built-in ones, and derives
 * display and validation values from the settings. The constructor hands over to buildFileFilters,
 * which reads the list, adds the built-ins, writes it back, and renders it into filterText while
 * noting the positions of the named filters. getDialogFilterIndex chooses among those positions.
 * toQtNameFilters keeps the order of the pairs, so one index serves both forms. The default
 * validation mode is kept as a name and converted to and from a number through the engine.
 */
#include "app/interfaceclass.h"

#include <QApplication>
#include <QFont>
#include <QRegularExpression>
#include <QStringList>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/settings/KyFormPlacement.h"
#include "base/settings/KyRegistryExW.h"

namespace {

// Added in this order, each to the front: the list ends up beginning with the last.
const char16_t *const kBuiltInFilters[] = {
    u"XML Files (*.xml,*.xsd)",
    u"Web Files (*.css;*.htm;*.html;*.php;*.php?;*.asp;*.xht;*.?html;*.shtm;*.asa;*.?spx;*.js;*.jsp;*.cfm;*.cfml;"
    u"*.dwt;*.tpl;*.appcache;*.json;*.htaccess)",
    u"VBScript Files (*.vb;*.vbs;*.bas)",
    u"Text Files (*.txt)",
    u"PHP/ASP/JSP/CFM Files (*.php;*.php?;*.asa;*.asp;*.?spx;*.jsp;*.cfm;*.cfml)",
    u"Perl Files (*.perl;*.pl;*.pls,*.plx;*.pm;*.cgi)",
    u"Pascal/Delphi Files (*.pas)",
    u"JavaScript Files (*.js)",
    u"HTML Files (*.htm;*.html;*.xht;*.?html;*.shtm;*.tpl)",
    u"Graphic Files (*.bmp;*.gif;*.jpg;*.jpeg;*.png)",
    u"CSV Files (*.csv)",
    u"CSS Files (*.css)",
    u"C/C++ Files (*.c;*.cpp;*.h;*.hpp)",
    u"All Files (*.*)",
};

// The length test comes first because the pointer arithmetic would otherwise start before the text
// when the ending is longer.
bool endsWithNoCase(const StrStore &s, const char16_t *ending)
{
    const size_t n = kycrt::wcslen(ending);
    return s.length() >= n && kycrt::_wcsicmp(s.c_str() + (s.length() - n), ending) == 0;
}

} // namespace

interfaceclass::interfaceclass(KyRegistryExW *store, volatileclass &vol) { buildFileFilters(store, vol); }

void interfaceclass::buildFileFilters(KyRegistryExW *store, volatileclass &vol)
{
    // Reading comes before the built-ins are added and writing after, so the list saved is the one
    // that includes the additions.
    fileFilters.readFromRegistry(store, KyReg::Root::CurrentUser, kFileFiltersKey, -1, 0);
    for (const char16_t *f : kBuiltInFilters)
        fileFilters.addStringEx2(f, StringArrayStore::ADD_REMOVE_EQUAL | StringArrayStore::ADD_COMPARE_BEFORE_PAREN |
                                        StringArrayStore::ADD_TAKE_OLD_TEXT | StringArrayStore::ADD_CALLER_BIT);
    if (!fileFilters.writeToRegistry(store, KyReg::Root::CurrentUser, kFileFiltersKey, -1, 0)) vol.quitProgram();

    struct Named {
        const char16_t *name;
        int32_t *index;
    } named[] = {
        {u"CSS Files", &filterCSSFiles},
        {u"CSV Files", &filterCSVFiles},
        {u"HTML Files", &filterHTMLFiles},
        {u"JavaScript Files", &filterJavaScriptFiles},
        {u"PHP/ASP/JSP/CFM Files", &filterPHPFiles},
        {u"Text Files", &filterTextFiles},
        {u"Web Files", &filterWebFiles},
        {u"XML Files", &filterXMLFiles},
    };
    // A filter whose name isn't found below keeps 1, which selects the first entry of the dialog.
    for (auto &n : named)
        *n.index = 1;
    filterText.reset();
    filterText.reserve(2048);
    // The counter advances for accepted entries alone, so the positions match the pairs in
    // filterText even where entries of fileFilters are skipped.
    int32_t counter = 1;
    for (uint64_t i = 0; i < fileFilters.size(); ++i) {
        const StringArrayStoreObject *item = fileFilters.at(i);
        if (!item) continue;
        const int64_t open = item->getStringStartIndex(u"(");
        if (open < 0) continue;
        StrStore patterns;
        // "CSS Files (*.css)" leaves "*.css)" here. Dropping the closing parenthesis gives
        // "*.css", and the piece becomes "CSS Files (*.css)|*.css". Entries without a closing
        // parenthesis at the end are skipped.
        patterns.setStringAndStringLength(item->c_str() + open + 1);
        patterns.chopSpaces(0);
        if (patterns.isEmpty() || patterns.c_str()[patterns.length() - 1] != u')') continue;
        StrStore cut;
        cut.setStringAndStringLength(patterns.c_str(), int64_t(patterns.length() - 1));
        StrStore piece(*item);
        piece << u'|' << cut;
        if (filterText.isNotEmpty()) filterText << u'|';
        filterText << piece;
        // The comparison is by prefix and respects case, so the patterns after the name may
        // differ. If several entries begin with the same name, the last one sets the index.
        for (auto &n : named) {
            const size_t len = kycrt::wcslen(n.name);
            if (piece.length() >= len && kycrt::wcsncmp(piece.c_str(), n.name, len) == 0) *n.index = counter;
        }
        ++counter;
    }
    // The folder views start at the root of the file system.
    SelectedFolder = u"/";
    SelectedFolder2 = u"/";
}

// Reads the text two parts at a time and ignores an unpaired last part. "CSV Files
// (*.csv)|*.csv|All Files (*.*)|*.*" becomes "CSV Files (*.csv);;All Files (*)".
QString interfaceclass::toQtNameFilters(const QString &pipes)
{
    const QStringList parts = pipes.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Commas count as separators too, because built-in entries such as "*.xml,*.xsd" use them
        // beside semicolons.
        QStringList patterns = parts[i + 1].split(QRegularExpression(QStringLiteral("[;, ]")), Qt::SkipEmptyParts);
        for (QString &pattern : patterns)
            pattern = toQtNamePattern(pattern);
        QString name = parts[i];
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        if (paren > 0) name = name.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

QString interfaceclass::toQtNamePattern(const QString &pattern)
{
    return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}

// For type 8, "notes.txt" or an empty name selects the text filter, while "notes.md" stays with
// the web filter. Type 1 needs an html or htm ending, tested without the dot, so "a.shtml" counts
// and an empty name does not.
int interfaceclass::getDialogFilterIndex(int fileType, const StrStore &name) const
{
    int index = filterWebFiles;
    auto pick = [&](const char16_t *ending, int32_t which) {
        if (name.isEmpty() || endsWithNoCase(name, ending)) index = which;
    };
    switch (fileType) {
    case 1:
        if (endsWithNoCase(name, u"html") || endsWithNoCase(name, u"htm")) index = filterHTMLFiles;
        break;
    case 8: pick(u".txt", filterTextFiles); break;
    case 11: pick(u".css", filterCSSFiles); break;
    case 13: pick(u".js", filterJavaScriptFiles); break;
    case 22: pick(u".xml", filterXMLFiles); break;
    case 40: pick(u".csv", filterCSVFiles); break;
    default:
        if (endsWithNoCase(name, u".php")) index = filterPHPFiles;
        break;
    }
    return index == 0 ? filterWebFiles : index;
}

// Returns -1 when no mode is set, or when prg, its configuration handle or the engine function is
// unavailable.
int interfaceclass::getDefaultJobSubtype_AsInt() const
{
    // The mode is stored by name; its number comes from the engine's configuration.
    if (DefaultValidationMode.isEmpty() || !prg) return -1;
    const int64_t cfg = prg->cfghandle();
    if (cfg < 0 || !KyEngine::PMQGetInteger4EZW) return -1;
    return int(KyEngine::PMQGetInteger4EZW(cfg, QVE_CFG_MODE_BY_NAME, DefaultValidationMode.c_str()));
}

// The old name is cleared first, so a number of zero or less, or one the engine has no name for,
// leaves the mode unset and getDefaultJobSubtype_AsInt then returns -1.
void interfaceclass::setDefaultJobSubtype(int n)
{
    DefaultValidationMode.reset();
    if (n <= 0 || !prg) return;
    const int64_t cfg = prg->cfghandle();
    if (cfg < 0 || !KyEngine::PMQGetString2W) return;
    if (const char16_t *name = KyEngine::PMQGetString2W(cfg, QVE_CFG_MODE_NAME, n)) DefaultValidationMode = name;
}

// Falls back to 9 points when no application object exists, since the application font can't be
// asked for then.
int interfaceclass::getResultsWindow_PageControlFontSize() const
{
    const int size = QApplication::instance() ? QApplication::font().pointSize() : 9;
    return size + ((Flags4 & Flags4Bits::LARGER_RESULTS_FONTS) ? 1 : 0);
}

// With no font name at 96 DPI the height is 17 + 2 = 19, or 21 with larger fonts. Another font
// than Segoe UI at 192 DPI gives 16. A dpi of -1 means the screen's own.
int interfaceclass::getResultsWindow_TreeViewItemHeight(int dpi) const
{
    if (dpi == -1) dpi = KyDPI::getDPI_Screen();
    int h = (ResultsWindowFontName.isNotEmpty() && !ResultsWindowFontName.matchNoCase(u"Segoe UI")) ? 16 : 17;
    if (dpi < 192) h += 2;
    if (Flags4 & Flags4Bits::LARGER_RESULTS_FONTS) h += 2;
    return h;
}

int interfaceclass::getViewStyleInt(ViewStyle style)
{
    switch (style) {
    case vsIcon: return 0;
    case vsSmallIcon: return 1;
    case vsList: return 2;
    case vsReport: return 3;
    }
    return -1;
}

// Numbers outside 0 to 2 become vsReport, so a stray stored value still yields a usable style.
interfaceclass::ViewStyle interfaceclass::getViewStyleViewStyle(int n)
{
    switch (n) {
    case 0: return vsIcon;
    case 1: return vsSmallIcon;
    case 2: return vsList;
    default: return vsReport;
    }
}
