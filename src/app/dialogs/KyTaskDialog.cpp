// The message-box calls: each turns its arguments and record into a box
// description, lets the message service show it, and writes what the record
// keeps (verification state, entered text, used-once texts) back.
#include "app/dialogs/KyTaskDialog.h"

#include <QApplication>
#include <QWidget>

#include "app/editor_classdefs.h"
#include "base/text/TextBridge.h"

namespace {

using Desc = KyMessageDescription;

// Turns MessageBox-style calls into box descriptions and hands them to KyMessageService::show. A
// task or input call lets applyRecord add the record's buttons and texts, then addCommonButtons
// reads the flags that step may have changed, then setTexts fills the captions, and after the
// answer the record receives the verification state or entered text. The plain form takes nothing
// but the footer from the record. Because KyTDInfo is both input and output, using one record for
// several calls carries its flags and texts along.
bool hasText(const StrStore *s) { return s && !s->isEmpty(); }

Desc::Icon iconOf(unsigned type)
{
    // The icon bits are one number and not separate flags: 0x30 contains both 0x10 and 0x20, so
    // the masked value is compared whole. MB_YESNO | MB_ICONWARNING is 0x34, which masks to 0x30
    // and gives Warning.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return Desc::Icon::Error;
    case MB_ICONQUESTION: return Desc::Icon::Question;
    case MB_ICONEXCLAMATION: return Desc::Icon::Warning;
    case MB_ICONASTERISK: return Desc::Icon::Information;
    default: return Desc::Icon::None;
    }
}

// Under Wine each task and input box is topmost whatever the type word says; the plain form looks
// at the bit alone.
bool isTopmost(unsigned type) { return (type & MB_TOPMOST) || (prg && prg->isUnderWine()); }

void debugLog(const char16_t *instruction, const char16_t *text)
{
    // Logs the arguments as passed, so an instruction that comes from the record does not appear
    // here.
    if (!prg || !(prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)) return;
    StrStore line(u"KyTaskDialogMBW(): ");
    line << (instruction ? instruction : u"") << u" : " << (text ? text : u"");
    line.removeNonprintable();
    prg->DebugLog(line.c_str());
}

// The task dialog's common buttons for the type word's low four bits.
void addCommonButtons(Desc &d, unsigned type, uint32_t recordFlags)
{
    bool ok = false, yes = false, no = false, cancel = false, retry = false;
    // On this form the abort/retry/ignore and cancel/try/continue types become Retry and Cancel,
    // so IDABORT, IDIGNORE, IDTRYAGAIN and IDCONTINUE come only from the plain form.
    switch (type & MB_TYPEMASK) {
    case MB_OK: ok = true; break;
    case MB_OKCANCEL: ok = cancel = true; break;
    case MB_ABORTRETRYIGNORE:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE: retry = cancel = true; break;
    case MB_YESNOCANCEL: yes = no = cancel = true; break;
    case MB_YESNO: yes = no = true; break;
    default: break;
    }
    // The record's flags override the type word. MB_OK with the Save group, which sets ADD_CANCEL
    // and REMOVE_OK, ends as Save (100), Don't Save (101) and Cancel (2).
    if (recordFlags & KyTDInfo::ADD_CANCEL) cancel = true;
    if (recordFlags & KyTDInfo::REMOVE_OK) ok = false;
    if (ok) d.buttons.push_back({IDOK, QObject::tr("OK")});
    if (yes) d.buttons.push_back({IDYES, QObject::tr("&Yes")});
    if (no) d.buttons.push_back({IDNO, QObject::tr("&No")});
    if (retry) d.buttons.push_back({IDRETRY, QObject::tr("&Retry")});
    if (cancel) d.buttons.push_back({IDCANCEL, QObject::tr("Cancel")});
    const bool onlyOk = ok && !yes && !no && !retry && !cancel;
    const bool onlyYesNo = yes && no && !ok && !retry && !cancel;
    // A box with only OK, or only Yes and No, among its common buttons can still be dismissed, so
    // callers must expect IDCANCEL from an MB_YESNO box.
    d.allowCancel = onlyOk || onlyYesNo || cancel || (recordFlags & KyTDInfo::ESCAPE_CLOSES);
}

// The record's part of the task dialog; the flag changes stay in the record.
void applyRecord(Desc &d, KyTDInfo &r, int &nextCustom)
{
    // Ids are handed out in the order buttons are added, starting at nextCustom. A Save group
    // followed by one caller button gives 100, 101 and 102, so changing the order changes the
    // results callers see.
    auto group = [&](std::initializer_list<const char *> captions, uint32_t groupFlag) {
        for (const char *c : captions)
            d.buttons.push_back({nextCustom++, QString::fromUtf8(c)});
        r.flags |= KyTDInfo::REMOVE_OK;
        // NO_CANCEL keeps the group from adding Cancel, but it does not remove one that the type
        // word asks for.
        if (!(r.flags & KyTDInfo::NO_CANCEL)) r.flags |= KyTDInfo::ADD_CANCEL;
        (void)groupFlag;
    };
    if (r.flags & KyTDInfo::SAVE_BUTTONS) {
        group({"&Save", "Do&n't Save"}, KyTDInfo::SAVE_BUTTONS);
        r.defaultButton = 0;
    }
    if (r.flags & KyTDInfo::RELOAD_BUTTONS) {
        if (r.flags & KyTDInfo::RELOAD_ALL)
            group({"&Reload", "Do&n't Reload", "Reload &All"}, 0);
        else
            group({"&Reload", "Do&n't Reload"}, 0);
        // Replaces any default the caller put in the record. With no Save group before it, 100 is
        // Reload, 101 Don't Reload and 102 Reload All.
        r.defaultButton = IDCUSTOMBUTTON;
    }
    if (r.customButtons) {
        for (uint64_t i = 0; i < r.customButtons->size(); ++i) {
            const StringArrayStoreObject *c = r.customButtons->at(i);
            // A null entry still takes an id, so entry i keeps the id of the first entry plus i.
            d.buttons.push_back({nextCustom++, c ? toQString(c) : QString()});
        }
    }
    // A negative default leaves the choice to the presenter.
    if (r.defaultButton >= 0) d.defaultButton = r.defaultButton;
    if (hasText(r.footerText)) {
        d.footer = toQString(r.footerText);
        d.footerIcon = r.getTDFooterIcon();
        // The text was copied into the description above, so it can be emptied here, and the next
        // call with this record finds no footer. The flag goes too, so that a footer set later
        // without OPTION_ONCE stays.
        if (r.flags & KyTDInfo::FOOTER_ONCE) {
            r.footerText->reset();
            r.flags &= ~KyTDInfo::FOOTER_ONCE;
        }
    }
    if (hasText(r.expandedText)) {
        d.details = toQString(r.expandedText);
        d.moreText = hasText(r.moreText) ? toQString(r.moreText) : QStringLiteral("More...");
        d.lessText = hasText(r.lessText) ? toQString(r.lessText) : QStringLiteral("Less...");
        // Works as for the footer; the captions of the more and less switches are kept for later
        // details.
        if (r.flags & KyTDInfo::DETAILS_ONCE) {
            r.expandedText->reset();
            r.flags &= ~KyTDInfo::DETAILS_ONCE;
        }
    }
    if (hasText(r.verifyText)) d.verifyText = toQString(r.verifyText);
}

void setTexts(Desc &d, const char16_t *text, const char16_t *caption, const char16_t *instruction, KyTDInfo *r)
{
    // Set first, because the caption stands in for a missing instruction below. The record's
    // instruction wins over the argument; once a used-once instruction is spent, the next call
    // falls back to the argument.
    d.caption = toQString(caption);
    if (r && !r->instruction.isEmpty()) {
        d.instruction = toQString(&r->instruction);
        if (r->flags & KyTDInfo::INSTRUCTION_ONCE) {
            r->instruction.reset();
            r->flags &= ~KyTDInfo::INSTRUCTION_ONCE;
        }
    } else if (instruction && *instruction) {
        d.instruction = toQString(instruction);
    } else {
        d.instruction = d.caption;
    }
    d.text = toQString(text);
}

// With useParentWindow set, the record's parentWindow is taken even when it is null, and owner is
// ignored.
QWidget *focusTarget(QWidget *owner, KyTDInfo *r) { return (r && r->useParentWindow) ? r->parentWindow : owner; }

} // namespace

// ---------------------------------------------------------------------------
// KyTDInfo

KyTDInfo::~KyTDInfo()
{
    // The record owns these objects, so whatever is stored in them must come from new and belong
    // to no other record. Those never filled are null, which delete accepts.
    delete moreText;
    delete lessText;
    delete expandedText;
    delete footerText;
    delete inputText;
    delete customButtons;
    delete verifyText;
}

void KyTDInfo::addButton_Custom(const char16_t *caption)
{
    // A null caption adds nothing and uses up no id.
    if (!caption) return;
    if (!customButtons) customButtons = new StringArrayStore();
    customButtons->addStringEx2(caption, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
}

void KyTDInfo::setExpandedText(const char16_t *text, unsigned options)
{
    // A null text empties the details, which applyRecord then treats as none. The options only
    // switch flags on: a later call without OPTION_LINKS does not clear LINKS, and that flag holds
    // for the whole box, not just this text.
    if (!expandedText) expandedText = new StrStore();
    *expandedText = text ? text : u"";
    if (options & OPTION_ONCE) flags |= DETAILS_ONCE;
    if (options & OPTION_LINKS) flags |= LINKS;
}

void KyTDInfo::setFooter(const char16_t *text, unsigned options, int kind)
{
    if (!footerText) footerText = new StrStore();
    *footerText = text ? text : u"";
    // The kind selects the icon on the task and input forms and the leading word on the plain one.
    footerKind = kind;
    if (options & OPTION_ONCE) flags |= FOOTER_ONCE;
    if (options & OPTION_LINKS) flags |= LINKS;
}

void KyTDInfo::setFooterInfo(const char16_t *text, unsigned options) { setFooter(text, options, FOOTER_INFORMATION); }
void KyTDInfo::setFooterWarning(const char16_t *text, unsigned options) { setFooter(text, options, FOOTER_WARNING); }

void KyTDInfo::setFooterWarning(int preset)
{
    // An unknown preset leaves the present footer as it is.
    if (preset == FOOTER_PRESET_CHANGES_LOST) setFooter(u"Changes will be lost if not saved.", 0, FOOTER_WARNING);
}

KyMessageDescription::Icon KyTDInfo::getTDFooterIcon() const
{
    switch (footerKind) {
    case FOOTER_INFORMATION: return Desc::Icon::Information;
    case FOOTER_WARNING: return Desc::Icon::Warning;
    case FOOTER_ERROR: return Desc::Icon::Error;
    default: return Desc::Icon::None;
    }
}

// ---------------------------------------------------------------------------
// The calls

int KyTaskDialogMBW(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned type,
                    const char16_t *instruction, KyTDInfo *info)
{
    debugLog(instruction, text);
    // Checked before the record is touched, because the input call runs applyRecord itself;
    // running it twice would find the used-once texts already gone.
    if (info && info->inputType != KyTDInfo::INPUT_NONE)
        return KyInputTaskDialogMBW(owner, text, caption, type, instruction, info);
    Desc d;
    d.form = Desc::Form::Task;
    int nextCustom = IDCUSTOMBUTTON;
    // Must come before addCommonButtons: it puts the custom buttons first and sets the flags that
    // add Cancel or drop OK.
    if (info) applyRecord(d, *info, nextCustom);
    addCommonButtons(d, type, info ? info->flags : 0);
    // Without a record, links are live; with one, they are live only if it has LINKS.
    const uint32_t f = info ? info->flags : KyTDInfo::LINKS;
    d.links = (f & KyTDInfo::LINKS) != 0;
    d.marquee = (f & KyTDInfo::PROGRESS_MARQUEE) != 0;
    d.commandLinks = (f & KyTDInfo::COMMAND_LINKS) != 0;
    d.verifyChecked = (f & KyTDInfo::VERIFY_CHECKED) != 0;
    // Bit 0 of verifyState follows VERIFY_CHECKED even when no verification box is shown; the
    // other bits are kept.
    if (info) {
        if (d.verifyChecked)
            info->verifyState |= 0x1;
        else
            info->verifyState &= ~0x1;
    }
    d.icon = iconOf(type);
    setTexts(d, text, caption, instruction, info);
    d.topmost = isTopmost(type);
    const KyMessageAnswer a = KyMessageService::show(d, focusTarget(owner, info));
    // Without a verification box the answer says nothing about the state, so the flag stays. With
    // one, the user's choice becomes the initial state when the record is used again.
    if (info && !d.verifyText.isEmpty()) {
        if (a.verifyChecked) {
            info->flags |= KyTDInfo::VERIFY_CHECKED;
            info->verifyState |= 0x1;
        } else {
            info->flags &= ~KyTDInfo::VERIFY_CHECKED;
            info->verifyState &= ~0x1;
        }
    }
    return a.id;
}

int KyTaskDialogMBW(QWidget *owner, const StrStore &text, const char16_t *caption, unsigned type,
                    const char16_t *instruction, KyTDInfo *info)
{
    return KyTaskDialogMBW(owner, text.c_str() ? text.c_str() : u"", caption, type, instruction, info);
}

int KyInputTaskDialogMBW(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned type,
                         const char16_t *instruction, KyTDInfo *info)
{
    Desc d;
    d.form = Desc::Form::Input;
    int nextCustom = IDCUSTOMBUTTON;
    if (info) {
        // No Save or Reload group and no verification box on the input form.
        const uint32_t groups = info->flags & (KyTDInfo::SAVE_BUTTONS | KyTDInfo::RELOAD_BUTTONS);
        // Hidden only while applyRecord runs. Otherwise the groups would add their buttons and
        // leave REMOVE_OK set in the record, and the input box would lose its OK. Only the bits
        // that were set are put back.
        info->flags &= ~groups;
        applyRecord(d, *info, nextCustom);
        info->flags |= groups;
        d.verifyText.clear();
        d.inputType = info->inputType;
        d.inputText = toQString(info->inputText);
    }
    addCommonButtons(d, type, info ? info->flags : 0);
    d.icon = iconOf(type);
    setTexts(d, text, caption, instruction, info);
    d.topmost = isTopmost(type);
    const KyMessageAnswer a = KyMessageService::show(d, focusTarget(owner, info));
    if (info) {
        // Written back whichever button closed the box, so the caller must look at the returned id
        // before using the text.
        if (!info->inputText) info->inputText = new StrStore();
        *info->inputText = a.inputText;
    }
    return a.id;
}

int KyTaskDialogMBWDisable(QWidget *window, const char16_t *text, const char16_t *caption, unsigned type,
                           const char16_t *instruction, KyTDInfo *info)
{
    Desc d;
    d.form = Desc::Form::Plain;
    d.caption = toQString(caption);
    d.instruction = toQString(instruction);
    d.text = toQString(text);
    // Only the footer is used here, and it is neither emptied nor are its used-once flags cleared.
    // It becomes a last paragraph of the text, with a word in place of the icon: a warning footer
    // "Disk full" reads "WARNING! Disk full".
    if (info && hasText(info->footerText)) {
        d.text += QStringLiteral("\n\n");
        if (info->footerKind == KyTDInfo::FOOTER_ERROR)
            d.text += QStringLiteral("ERROR! ");
        else if (info->footerKind == KyTDInfo::FOOTER_WARNING)
            d.text += QStringLiteral("WARNING! ");
        d.text += toQString(info->footerText);
    }
    using B = Desc::Button;
    switch (type & MB_TYPEMASK) {
    case MB_OK: d.buttons = {B{IDOK, QObject::tr("OK")}}; break;
    case MB_OKCANCEL: d.buttons = {B{IDOK, QObject::tr("OK")}, B{IDCANCEL, QObject::tr("Cancel")}}; break;
    case MB_ABORTRETRYIGNORE:
        d.buttons = {B{IDABORT, QObject::tr("&Abort")}, B{IDRETRY, QObject::tr("&Retry")},
                     B{IDIGNORE, QObject::tr("&Ignore")}};
        // No button here means Cancel, so the box may not be dismissed. If no one can answer,
        // unansweredResult takes the first button, IDABORT.
        d.allowCancel = false;
        break;
    case MB_YESNOCANCEL:
        d.buttons = {B{IDYES, QObject::tr("&Yes")}, B{IDNO, QObject::tr("&No")}, B{IDCANCEL, QObject::tr("Cancel")}};
        break;
    case MB_YESNO:
        d.buttons = {B{IDYES, QObject::tr("&Yes")}, B{IDNO, QObject::tr("&No")}};
        // Unlike the task form, this Yes/No box cannot give IDCANCEL by being dismissed;
        // unanswered, it gives IDYES, its first button.
        d.allowCancel = false;
        break;
    case MB_RETRYCANCEL: d.buttons = {B{IDRETRY, QObject::tr("&Retry")}, B{IDCANCEL, QObject::tr("Cancel")}}; break;
    case MB_CANCELTRYCONTINUE:
        d.buttons = {B{IDCANCEL, QObject::tr("Cancel")}, B{IDTRYAGAIN, QObject::tr("&Try Again")},
                     B{IDCONTINUE, QObject::tr("&Continue")}};
        break;
    // Type values 7 to 15 have no button set of their own and get a single OK.
    default: d.buttons = {B{IDOK, QObject::tr("OK")}}; break;
    }
    d.icon = iconOf(type);
    d.topmost = (type & MB_TOPMOST) != 0;
    return KyMessageService::show(d, window).id;
}

int PMQError(int code, const char16_t *function, const char16_t *text)
{
    // Null parts are left out of the message. The code comes back unchanged, so a caller can
    // report and return in one statement.
    StrStore message(u"Quorvale error in function or function call for ");
    if (function) message << function;
    message << u"(): ";
    if (text) message << text;
    KyTaskDialogMBW(nullptr, message.c_str(), u"Quorvale Error", MB_SETFOREGROUND | MB_ICONERROR,
                    u"Error in function or function call.", nullptr);
    return code;
}

int PMQError(int code, const char16_t *function, int kind)
{
    static constexpr int KIND_NULL_PARAMETER = 1;
    // The type of the third argument selects the overload: a number comes here, a string or
    // nullptr goes to the text version. An unknown kind is reported as an error of PMQError
    // itself, through the text version, so this cannot call itself again.
    if (kind == KIND_NULL_PARAMETER) return PMQError(code, function, u"nullptr passed for needed parameter");
    return PMQError(code, u"PMQError", u"internal error in PMQError(); an error generated another error");
}

bool KyPrinterException(const char16_t *message, StrStore &text, KyTDInfo *info)
{
    // With no message there is nothing to add, and text stays as it was.
    if (!message || !*message) return true;
    text << u"\n\nError: " << message;
    // The whole message must match, ignoring case. Only this error returns false, and it also puts
    // advice in the footer if there is a record; any other message is just appended to text and
    // returns true.
    if (QString::fromUtf16(message).compare(QLatin1String("Invalid (or not set) default system printer"),
                                            Qt::CaseInsensitive) == 0) {
        if (info)
            info->setFooterInfo(u"Please make sure that at least one printer has been added (installed) and that a "
                                u"default printer has been set.",
                                0);
        return false;
    }
    return true;
}
