// fileinfoclass and its engine results: attaching and dropping a result
// handle, reading the messages once per result into msginfoclass records
// with their categories and counters, and loading result text.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "base/strings/KyStuffText.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/KyLinksPage.h"
#include "documents/msginfoclass.h"

using namespace KyDocDetail;

namespace {

using Categories = PointerArrayManagerT<StrStoreEx_WithIntOptions_Unlimited>;

// Result flag (3002): the document has PHP that was not syntax-checked.
constexpr uint32_t RESULT_PHP_NOT_CHECKED = 0x20;
// The command that update_msginfoarray() queues when a result says that PHP was left unchecked.
constexpr const char16_t *kPhpTipCommand = u"-IFACETIPFLAGPHPSYNTAXCHECK";
constexpr unsigned COMMAND_FLAG_2 = 0x2;
using enum msginfoclass::Counter;

// Shared by all documents and not set back, so the tip is queued at most once in a run of the
// program.
bool gPhpTipQueued = false;

// The engine can answer null for a text. It becomes an empty string here, so later tests need only
// isEmpty().
StrStore engineText(const char16_t *t) { return StrStore(t ? t : u""); }

} // namespace

// ---------------------------------------------------------------------------
// msginfoclass

msginfoclass::~msginfoclass() = default;

int msginfoclass::imageIndexForType(int type)
{
    switch (type) {
    case TYPE_ERROR: return 0;
    case TYPE_WARNING: return 1;
    case TYPE_MESSAGE: return 2;
    case TYPE_COMMENT: return 3;
    // A type not listed has no image, which -1 stands for.
    default: return -1;
    }
}

int msginfoclass::getFileInfoCatFlags() const
{
    // CSS is tested first, so a message with both flags counts as CSS. The counters in
    // update_msginfoarray() use the same order and the two should stay in step.
    if (flags & FLAG_CSS) return CAT_CSS;
    if (flags & FLAG_ACCESSIBILITY) return CAT_ACCESSIBILITY;
    return CAT_GROUPED;
}

StrStore &msginfoclass::getMessageExportText(StrStore &out, bool append) const
{
    if (!append) out.reset();
    StrStore prefix;
    // Here accessibility wins when both flags are set.
    if (flags & FLAG_ACCESSIBILITY)
        prefix = StrStore(u"Accessibility");
    else if (flags & FLAG_CSS)
        prefix = StrStore(u"Styles");
    // A styles message in the category Fonts gives "(Styles->Fonts) " before its text, and one
    // with neither flag gives "(Grouped->Fonts) ". Without flag and category the text stands
    // alone.
    if (category.isNotEmpty()) {
        if (prefix.isNotEmpty())
            prefix << u"->" << category;
        else
            prefix = StrStore(u"Grouped->") << category;
    }
    if (prefix.isNotEmpty()) out << u"(" << prefix << u") ";
    out << text;
    return out;
}

// ---------------------------------------------------------------------------
// attaching and dropping

void KyDocumentsSetHandle(fileinfoclass &d, int64_t handle, unsigned flags)
{
    // A negative handle means that there is no result, and the present one is then kept. Otherwise
    // the handle passes to the record, or is freed here.
    if (handle < 0) return;
    // The caller wants an existing result to stay. The new handle is freed since nobody else will
    // do it.
    if ((flags & fileinfoclass::RESULT_KEEP_OLD) && d.resultHandle >= 0) {
        KyEngineCalls::freeHandle(handle, 0);
        return;
    }
    // Going on would make the reset below free the very result that is being attached.
    if (handle == d.resultHandle) return;
    KyDocuments::reset_Handles(d, fileinfoclass::RESET_RESULTS);
    d.resultHandle = handle;
    // A find or replacement count hides the error counts in getOpenDocs_Results(). Setting it to
    // -1 lets the new result's counts show.
    if ((d.docFlags & fileinfoclass::DOC_FIND_COUNT) || d.findCount != -1) {
        d.docFlags &= ~fileinfoclass::DOC_FIND_COUNT;
        d.findCount = -1;
        if (gMainForm) gMainForm->updateOpenDocuments(&d, nullptr, 4);
    }
    d.docFlags &= ~fileinfoclass::DOC_CHANGED_SINCE_RESULTS;
    // The reset above has set this to true, so it must be cleared after that call and not before.
    d.linkCheckMark = false;
    // A missing array and a negative length both give zero. Without the clamp, a -1 from the
    // engine would become a huge unsigned count.
    const int64_t index = KyEngine::PMQGetInteger4EZW(handle, QVE_RES_ARRAY_INDEX, u"links");
    d.linkCount = index >= 0
                      ? uint64_t(std::max<int64_t>(0, KyEngine::PMQGetInteger2EZ(handle, QVE_RES_ARRAY_LENGTH, index)))
                      : 0;
    d.update();
    d.docFlags |= fileinfoclass::DOC_NEW_RESULTS;
}

int64_t KyDocuments::reset_Handles(fileinfoclass &doc, unsigned flags)
{
    // Noted at the start, before anything that is called below could change which document is
    // active.
    const bool wasMain = gMainForm && gMainForm->activeDocument() == &doc;
    if (flags & fileinfoclass::RESET_RESULTS) {
        // The views go first, while the messages and the handle they may be showing still exist.
        if (gMainForm) gMainForm->clearResultsViews(&doc);
        doc.linkCheckMark = true;
        doc.linkCount = 0;
        // The next build reads the next result's links; the Links list lets
        // the document go so that it is filled again.
        if (KyLinksPage *page = KyLinksPage::of(doc.linksListView)) page->clearDocument(&doc);
        if (doc.linkOccurrences) {
            // A store of six zeros is made when there is none, so that entry 0 can say "not
            // built". The next call of linkCounter() then builds the array again.
            if (!doc.linkOccurrences->options) doc.linkOccurrences->options = new IntStoreW(6, 0);
            if (doc.linkOccurrences->options->size() > 0) (*doc.linkOccurrences->options)[0] = 0;
        }
        if (doc.messages) doc.messages->saved = false;
        // The records go at the next reading: the message last gone to goes with them.
        doc.currentMessage = nullptr;
        // No coloured lines remain (all at once: a big document has many lines and few marks).
        if (doc.editDocument) {
            doc.editDocument->clearLineMarks();
            // Nor the highlight of the message last gone to.
            doc.editDocument->clearHighlights();
        }
        // With RESET_KEEP_HANDLE the result has already passed to another record, and freeing it
        // here would pull it away from there. In both cases this record ends with -1.
        if (doc.resultHandle >= 0 && !(flags & fileinfoclass::RESET_KEEP_HANDLE))
            KyEngineCalls::freeHandle(doc.resultHandle, 0);
        doc.resultHandle = -1;
        // Clearing the bit lets loadEditFromResult() build the output document again for the next
        // result.
        doc.stateFlags &= ~fileinfoclass::STATE_OUTPUT_BUILT;
        fileinfoclass::deleteEditDoc(doc.outputDocument);
        if (doc.documentList) updateTab(doc, 0);
    }
    // With RESET_REFRESH_IF_MAIN, a record that is not active is passed over if it has a results
    // view of its own. One without its own view is still refreshed.
    if ((flags & fileinfoclass::RESET_REFRESH_VIEWS) && gMainForm &&
        !((flags & fileinfoclass::RESET_REFRESH_IF_MAIN) && !wasMain && doc.resultsListView))
        gMainForm->updateResults(
            &doc, (flags & fileinfoclass::RESET_RESULTS) ? KyMainWindowServices::RESULTS_AFTER_RESET : 0);
    return doc.resultHandle;
}

// ---------------------------------------------------------------------------
// reading the messages

int KyDocuments::SortMessageCategoriesFunction(const void *a, const void *b)
{
    // Spellings that differ only in case count as one category. The pointers are cast straight to
    // StrStore, so each element compared has to begin with its StrStore part.
    const auto *x = static_cast<const StrStore *>(a);
    const auto *y = static_cast<const StrStore *>(b);
    return QString::compare(toQString(*x), toQString(*y), Qt::CaseInsensitive);
}

namespace {

// A category's int options: 0-2 the trees' working values, 3 its kinds.
void growOptions(IntStoreW &options)
{
    // Existing values keep their places and the new ones are zero: a store holding 7 and 9 becomes
    // 7, 9, 0, 0. One with four or more entries is left alone.
    if (options.size() >= 4) return;
    IntStoreW grown(4, 0);
    for (uint64_t i = 0; i < options.size(); ++i)
        grown[i] = options[i];
    options = grown;
}

void addCategory(Categories &cats, const msginfoclass &m)
{
    // A binary search works only on a sorted list, so the same compare function must be used here
    // and for the insertion at the end.
    const int64_t found = cats.searchBinary2(&m.category, KyDocuments::SortMessageCategoriesFunction);
    if (found >= 0) {
        StrStoreEx_WithIntOptions_Unlimited *c = cats.at(found);
        growOptions(c->options);
        // The kinds add up. A category used by a CSS message and by a plain one carries both bits
        // and can appear under both.
        c->options[3] |= m.getFileInfoCatFlags();
        return;
    }
    auto c = std::make_unique<StrStoreEx_WithIntOptions_Unlimited>(m.category.c_str());
    StrStore display;
    // The name is placed inside bold tags, so its special characters are replaced first and can't
    // be taken for markup. The plain name remains the sort key.
    KyStuff::replaceHTMLSpecialCharsEx(display, m.category.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    c->setStringOption(0, StrStore(u"<b>") << display << u"</b>");
    // A new category may have fewer than four options, so the store has to grow before entry 3 is
    // written.
    growOptions(c->options);
    c->options[3] = m.getFileInfoCatFlags();
    // Refused (an equal category already listed): the new one goes.
    if (cats.addPointer(c.get(), KyDocuments::SortMessageCategoriesFunction) >= 0) c.release();
}

} // namespace

void KyDocuments::update_msginfoarray(fileinfoclass &doc)
{
    // Callers may ask as often as they like: the work is done once, until reset_Handles() clears
    // the saved mark.
    if (!doc.messages || doc.messages->isSaved()) return;
    doc.messages->clear();
    delete doc.messages->options;
    doc.messages->options = nullptr;
    if (doc.messageCategories) doc.messageCategories->clear();
    // Having no result also counts as read. The counters stay absent, which counter() reports as
    // -1.
    if (doc.resultHandle < 0) {
        doc.messages->saved = true;
        return;
    }
    const int64_t h = doc.resultHandle;
    doc.resultFlags = uint32_t(KyEngine::PMQGetFlag(h, QVE_RES_FLAGS, 0));
    // The tip needs three things: PHP left unchecked in this result, no tip queued so far, and the
    // user's tip setting still on.
    if ((doc.resultFlags & RESULT_PHP_NOT_CHECKED) && !gPhpTipQueued &&
        (tipFlags() & interfaceclass::TipFlagsBits::PHP_SYNTAX_CHECK)) {
        gPhpTipQueued = true;
        if (prg) prg->vol.addCommand(kPhpTipCommand, COMMAND_FLAG_2);
    }
    const int64_t n = KyEngine::PMQGetIntegerEZ(h, QVE_RES_MESSAGES);
    doc.messages->options = new IntStoreW(int64_t(COUNTERS), 0);
    IntStoreW &c = *doc.messages->options;
    c[C_TOTAL] = int(n);
    // The settings are read once, so all messages of this pass are placed by the same rules.
    const uint32_t options = flags2V45();
    // The engine numbers messages from 1, and that number stays with the message. A negative count
    // gives no passes.
    for (int64_t i = 1; i <= n; ++i) {
        auto made = std::make_unique<msginfoclass>();
        // The array gets the pointer before the unique pointer lets go, so the message has an
        // owner at each moment.
        doc.messages->addPointer(made.get());
        msginfoclass *m = made.release(); // the message array owns it now
        m->number = int32_t(i);
        m->owner = &doc;
        m->type = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_TYPE, i));
        m->line = KyEngine::PMQGetInteger2EZ(h, QVE_MSG_LINE, i);
        m->character = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_COLUMN, i));
        m->rangeLength = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_LENGTH, i));
        m->flags = uint32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_FLAGS, i));
        m->text = engineText(KyEngine::PMQGetString2W(h, QVE_MSG_TEXT, i));
        // The extra text stays null when the engine has none, which tells "none" apart from an
        // empty one.
        if (const char16_t *extra = KyEngine::PMQGetString2W(h, QVE_MSG_EXTRA_TEXT, i))
            m->extraText = std::make_unique<StrStore>(extra);
        m->canDisableByText = KyEngine::PMQGetInteger2EZ(h, QVE_MSG_CAN_DISABLE, i) != 0;
        m->category = engineText(KyEngine::PMQGetString2W(h, QVE_MSG_CATEGORY, i));
        m->flagNumber1 = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_FLAG_NUMBER1, i));
        m->flagNumber2 = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_FLAG_NUMBER2, i));
        m->messageId = int32_t(KyEngine::PMQGetInteger2EZ(h, QVE_MSG_ID, i));
        if (const char16_t *name = KyEngine::PMQGetString6W(QVE_NAME_MESSAGE_TYPE, m->type))
            m->typeName.setStringAndStringLength(name);
        const bool css = m->flags & msginfoclass::FLAG_CSS;
        const bool access = m->flags & msginfoclass::FLAG_ACCESSIBILITY;
        bool hasCategory = true;
        if (m->category.isEmpty()) {
            if (css || access) {
                m->category = StrStore(u"No Category");
            } else {
                m->onMainPage = 1;
                hasCategory = false;
            }
        }
        // Each kind has its own setting for also appearing on the main page. For a message with
        // both flags, either setting is enough.
        if ((css && (options & interfaceclass::Flags2V45Bits::CSS_ON_MAIN)) ||
            (access && (options & interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN)) ||
            (hasCategory && !css && !access && (options & interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN)))
            m->onMainPage = 1;
        if (hasCategory && doc.messageCategories) addCategory(*doc.messageCategories, *m);
        m->imageIndex = msginfoclass::imageIndexForType(m->type);
        // A message whose type lies outside this range is kept in the array but raises none of the
        // counters except the total set above.
        if (m->type >= msginfoclass::TYPE_ERROR && m->type <= msginfoclass::TYPE_MESSAGE) {
            // Counter columns are E W M C.
            const int col = m->type == msginfoclass::TYPE_ERROR     ? 0
                            : m->type == msginfoclass::TYPE_WARNING ? 1
                            : m->type == msginfoclass::TYPE_MESSAGE ? 2
                                                                    : 3;
            if (m->type == msginfoclass::TYPE_ERROR) ++c[C_ERRORS];
            if (m->type == msginfoclass::TYPE_WARNING) ++c[C_WARNINGS];
            // Main page and group are counted separately. A CSS error with CSS_ON_MAIN set raises
            // C_ERRORS, the first main column and the first CSS column, so adding the group sums
            // together would count it twice.
            if (m->onMainPage) ++c[uint64_t(C_MAIN + col)];
            if (css)
                ++c[uint64_t(C_CSS + col)];
            else if (access)
                ++c[uint64_t(C_ACCESS + col)];
            else if (hasCategory)
                ++c[uint64_t(C_GROUPED + col)];
        }
        update2Aux(m, fileinfoclass::AUX_LINE_TEXT);
    }
    for (int g : {C_MAIN, C_GROUPED, C_CSS, C_ACCESS}) {
        const uint64_t sum = g == C_MAIN      ? C_MAIN_SUM
                             : g == C_GROUPED ? C_GROUPED_SUM
                             : g == C_CSS     ? C_CSS_SUM
                                              : C_ACCESS_SUM;
        // Each sum covers the four columns of its group: 2 errors, 3 warnings and 1 message give
        // 6.
        c[sum] = c[uint64_t(g)] + c[uint64_t(g) + 1] + c[uint64_t(g) + 2] + c[uint64_t(g) + 3];
    }
    // The mark is set before the main window is called. If that call asks for counts, it finds
    // them ready and doesn't start the reading again.
    doc.messages->saved = true;
    if (gMainForm) gMainForm->updateMessageBookmarks(&doc);
}

int KyDocuments::update2(fileinfoclass &doc, unsigned flags)
{
    int result = 0;
    // Tested before any work, since links can't be handed to an engine result that doesn't exist.
    // The answer 1 means that nothing was done.
    if ((flags & fileinfoclass::UPDATE2_LINKS_TO_ENGINE) && doc.resultHandle < 0) return 1;
    if (flags & fileinfoclass::UPDATE2_LINK_ARRAYS) {
        const bool built = doc.linkOccurrences && doc.linkOccurrences->options &&
                           doc.linkOccurrences->options->size() > 0 && (*doc.linkOccurrences->options)[0] != 0;
        // The array is rebuilt each time unless the caller sets UPDATE2_LINKS_IF_UNCOUNTED and
        // entry 0 shows that it is already built.
        if (!(flags & fileinfoclass::UPDATE2_LINKS_IF_UNCOUNTED) || !built) result = buildLinkArray(doc);
        if (flags & fileinfoclass::UPDATE2_LINK_MODE5) updateLinkArray(doc.linkOccurrences, 5);
    }
    if (flags & fileinfoclass::UPDATE2_LINKS_TO_ENGINE) {
        if (buildLinkArray(doc) < 0) return -2;
        loadLinkArrayIntoValidator(doc.linkOccurrences, nullptr);
    }
    if (flags & fileinfoclass::UPDATE2_MESSAGES) {
        // The answer 3 says that the messages were already read. It ends the call, so the XHTML
        // test below is not reached.
        if (doc.messages && doc.messages->isSaved()) return 3;
        update_msginfoarray(doc);
    }
    if (flags & fileinfoclass::UPDATE2_XHTML_TEST) getInteger3(doc, fileinfoclass::INT3_STATE_FLAGS);
    return result;
}

int KyDocuments::update2Aux(msginfoclass *m, unsigned flags)
{
    if (!m) return -1;
    if (flags & fileinfoclass::AUX_LINE_TEXT) {
        m->lineText.setStringAndStringLength(u"", 0);
        if (m->line > 0) {
            const StrStore digits(int64_t(m->line));
            m->lineText.setStringAndStringLength(digits.c_str(), int64_t(digits.length()));
        }
    }
    return 0;
}

int KyDocuments::loadEditFromResult(fileinfoclass &doc, int64_t handle, unsigned flags)
{
    if (!(flags & fileinfoclass::LOAD_SKIP_TEXT) && doc.editDocument) {
        // A negative code page means unknown, and the editor's own is then kept. It must be set
        // before the text is loaded below. Only the mark bit of the preamble changes.
        if (doc.sourceCodePage >= 0) {
            doc.editDocument->codePage = doc.sourceCodePage;
            doc.editDocument->preambleFlags = doc.sourceHadBom
                                                  ? (doc.editDocument->preambleFlags | KyEditDocument::PREAMBLE_MARK)
                                                  : (doc.editDocument->preambleFlags & ~KyEditDocument::PREAMBLE_MARK);
        }
        KyLoadDocFromResult(doc.editDocument, &doc, handle, (flags & fileinfoclass::LOAD_KEEP_UNDO) != 0);
    }
    if ((flags & fileinfoclass::LOAD_MARK_MODIFIED) && doc.editDocument) {
        // Set after the load, so that the load can't undo it, and then shown on the tab.
        doc.editDocument->setModified(true);
        updateForFileSavedStatusChange(doc);
    }
    // The output document is built once per result. The bit is set only at the end, so a build
    // that failed is started afresh by the next call.
    if ((flags & fileinfoclass::LOAD_OUTPUT_DOCUMENT) && !(doc.stateFlags & fileinfoclass::STATE_OUTPUT_BUILT)) {
        fileinfoclass::deleteEditDoc(doc.outputDocument);
        doc.outputDocument = new KyEditDocument();
        if (handle >= 0) {
            const int64_t count = KyEngine::PMQGetIntegerEZ(handle, QVE_RES_STRUCTURE_LINES);
            if (count < 0) return -2;
            doc.outputDocument->beginUpdate();
            // Structure lines are counted from 0, unlike the messages, which start at 1.
            for (int64_t i = 0; i < count; ++i) {
                const char16_t *line = KyEngine::PMQGetString2W(handle, QVE_RES_STRUCTURE_LINE, i);
                if (!line) {
                    // The update begun above must be ended on this way out too, or the document
                    // would stay in its updating state.
                    doc.outputDocument->endUpdate();
                    return -1;
                }
                KyEdit::addLine(doc.outputDocument, line);
            }
            doc.outputDocument->endUpdate();
        }
        doc.stateFlags |= fileinfoclass::STATE_OUTPUT_BUILT;
    }
    return 0;
}

int64_t KyDocuments::getNumErrorsAndWarnings_MainListView(fileinfoclass &doc)
{
    // No result gives 0 here, where most queries give -1. The answer -2 below means that there is
    // a result but no usable counters.
    if (doc.resultHandle < 0 || !doc.messages) return 0;
    update_msginfoarray(doc);
    if (!doc.messages->options) return -2;
    if (doc.messages->options->size() <= uint64_t(C_MAIN + 1)) return -2;
    // Errors and warnings are the first two columns of the main group: 2 and 5 give 7.
    return int64_t((*doc.messages->options)[C_MAIN]) + (*doc.messages->options)[C_MAIN + 1];
}

StrStore &KyDocuments::getOpenDocs_Results(const fileinfoclass &doc, StrStore &out)
{
    // Two digits for counts and finds, three for replacements: the column is narrow.
    constexpr int kFindCap = 99, kReplaceCap = 999, kCountCap = 99;
    out.reset();
    char buf[32];
    // A find or replacement count takes the place of the error counts. With the flag set, 150
    // finds show as "99 finds"; without it, 7 replacements show as "007 repl.".
    if (doc.findCount >= 0) {
        if (doc.docFlags & fileinfoclass::DOC_FIND_COUNT)
            std::snprintf(buf, sizeof buf, "%02d finds", std::min(doc.findCount, kFindCap));
        else
            std::snprintf(buf, sizeof buf, "%03d repl.", std::min(doc.findCount, kReplaceCap));
        return out = StrStore(buf);
    }
    if (doc.resultHandle < 0 || !KyEngine::isBound()) return out;
    const int64_t errors = KyEngine::PMQGetIntegerEZ(doc.resultHandle, QVE_RES_ERRORS);
    // An unknown error count leaves the text empty, while an unknown warning count is taken as 0.
    // With 3 errors and 120 warnings the text is "03e,99w".
    if (errors < 0) return out;
    const int64_t warnings = std::max<int64_t>(0, KyEngine::PMQGetIntegerEZ(doc.resultHandle, QVE_RES_WARNINGS));
    std::snprintf(buf, sizeof buf, "%02de,%02dw", int(std::min<int64_t>(errors, kCountCap)),
                  int(std::min<int64_t>(warnings, kCountCap)));
    return out = StrStore(buf);
}

void KyDocuments::updateAll(fileinfoclass::List *list, unsigned flags)
{
    // Two modes are known: 0 updates each record, 2 renews the line highlighting. Other values do
    // nothing.
    if (!list || (flags != 0 && flags != 2)) return;
    for (uint64_t i = 0; i < list->size(); ++i) {
        fileinfoclass *d = list->at(i);
        if (!d) continue;
        if (flags == 0)
            d->update();
        else if (gMainForm)
            gMainForm->updateLineHighlighting(d);
    }
    // The view is refreshed once after the loop, not once per document.
    if (flags == 2 && gMainForm) gMainForm->updateView2(0x4000000);
}

void KyDocuments::reset_ResultsAux(fileinfoclass::List *list)
{
    if (!list) return;
    // With -1 there is no count to show, so getOpenDocs_Results() turns to the error and warning
    // counts.
    for (uint64_t i = 0; i < list->size(); ++i)
        if (fileinfoclass *d = list->at(i)) d->findCount = -1;
}

void KyDocuments::setNumFinds_Done(fileinfoclass &doc)
{
    doc.docFlags |= fileinfoclass::DOC_FIND_COUNT;
    // A search that found nothing leaves the count at -1. Raising it to 0 makes the list show "00
    // finds".
    if (doc.findCount < 0) doc.findCount = 0;
    if (gMainForm) gMainForm->updateOpenDocuments(&doc, nullptr, 4);
}

void KyDocuments::setNumReplacements(fileinfoclass &doc, int count)
{
    // The flag is part of the test: going from 5 finds to 5 replacements keeps the number but
    // changes the wording, so it must still be redrawn.
    if (!(doc.docFlags & fileinfoclass::DOC_FIND_COUNT) && doc.findCount == count) return;
    doc.docFlags &= ~fileinfoclass::DOC_FIND_COUNT;
    doc.findCount = count;
    if (gMainForm) gMainForm->updateOpenDocuments(&doc, nullptr, 4);
}

void KyDocuments::updateEditDocument(KyEditDocument *document, unsigned flags)
{
    // The editor keeps its own copy of the limit, so a changed setting reaches an open document
    // only through a call with this flag.
    if ((flags & fileinfoclass::EDITDOC_MAX_LINE_LENGTH) && document)
        document->maxLineLengthToParse = maxLineLengthToParse();
}
