/*
 * Keeps one error as a number with an optional text on the heap, and formats it for strings and
 * message boxes. Number 0 means no error, and text counts only while the number is nonzero, so the
 * setters null a leftover pointer before they build on it. The setError() overloads replace the
 * record, while add() folds the earlier error into the new text and then hands over to setError().
 * Output goes through getError_Append(), which getError(), showError() and the StrStore operators
 * share.
 */
#include "base/strings/ErrorStore2.h"

#include "base/helpers/KyHelpers.h"

using kycrt::wcslen;

// The member initializers have already set number to 0, so the assignment finds nothing to delete.
ErrorStore2::ErrorStore2(const ErrorStore2 &other) { *this = other; }

ErrorStore2::~ErrorStore2()
{
    if (number) delete text;
}

void ErrorStore2::clear()
{
    if (number) {
        delete text;
        text = nullptr;
        number = 0;
    }
}

ErrorStore2 &ErrorStore2::operator=(const ErrorStore2 &other)
{
    if (&other == this) return *this;
    if (number) delete text;
    text = nullptr;
    number = other.number;
    if (number && other.text) text = new StrStore(*other.text);
    return *this;
}

void ErrorStore2::setError(int newNumber, const char16_t *newText)
{
    bool hasText = newText && *newText;
    if (newNumber == 0 && !hasText) {
        clear();
        return;
    }
    // A text without a number must still count as an error, and 0 would mean there is none.
    if (newNumber == 0) newNumber = TextOnlyNumber;
    if (!number) text = nullptr;
    number = newNumber;
    if (hasText) {
        if (!text)
            text = new StrStore(newText);
        else
            text->setString(newText);
    } else {
        delete text;
        text = nullptr;
    }
}

void ErrorStore2::setError(int newNumber, const KyStuff::StringBase &newText)
{
    // Empty text goes to the pointer overload, which drops the old text and clears the record if
    // the number is 0 too.
    if (newText.isEmpty()) {
        setError(newNumber, static_cast<const char16_t *>(nullptr));
        return;
    }
    if (!number) text = nullptr;
    number = newNumber ? newNumber : TextOnlyNumber;
    if (!text)
        text = new StrStore(newText);
    else
        *text = newText;
}

void ErrorStore2::setError(int newNumber, const char16_t *format, const char16_t *text1, const char16_t *text2,
                           int int1, int int2)
{
    if (newNumber == 0 && (!format || !*format)) {
        clear();
        return;
    }
    if (!number) text = nullptr;
    number = newNumber ? newNumber : TextOnlyNumber;
    if (!text) text = new StrStore();
    if (!format) {
        text->reset();
        return;
    }
    // Without values the format is stored as it stands, and directives in it stay literal text.
    if (int1 == 0 && int2 == 0 && !text1 && !text2) {
        text->setString(format);
        return;
    }
    // The directives take the values in the order text 1, int 1, text 2,
    // int 2, as many as they name; the result is cut to the room the program
    // always gave it.
    const char16_t *t1 = text1 ? text1 : u"";
    const char16_t *t2 = text2 ? text2 : u"";
    // With a format of 20 units and texts of 5 and 0, room is 125 and at most 124 units are kept.
    size_t room = wcslen(format) + wcslen(t1) + wcslen(t2) + 100;
    std::u16string out = kycrt::format(format, {t1, int1, t2, int2});
    if (out.size() >= room) out.resize(room - 1);
    text->setStringAndStringLength(out.c_str(), int64_t(out.size()));
}

// Changes the number but keeps the text already there; 0 clears both.
void ErrorStore2::setErrorNumber(int newNumber)
{
    if (newNumber == 0) {
        clear();
        return;
    }
    if (!number) text = nullptr;
    number = newNumber;
}

// The new number wins and the earlier error moves into the text: with 5 and "a" stored, add(7,
// "b") leaves number 7 and text "5: a; b".
void ErrorStore2::add(int newNumber, const char16_t *newText)
{
    if (!newText || !*newText) newText = u"(no error text)";
    StrStore joined;
    if (number) {
        getError_Append(joined);
        joined << u"; ";
    }
    joined << newText;
    setError(newNumber, joined);
}

ErrorStore2 &ErrorStore2::operator<<(const ErrorStore2 &other)
{
    if (other.number) {
        // The copy keeps the text passed to add() independent of both records, which may be the
        // same one.
        StrStore copy(other.text && other.text->isNotEmpty() ? other.text->c_str() : u"(no error text)");
        add(other.number, copy.c_str());
    }
    return *this;
}

// Allocates the record on first use and leaves it in *record for the caller to delete; false means
// there is nowhere to put one.
bool ErrorStore2::add_Prepare(ErrorStore2 **record)
{
    if (!record) return false;
    if (!*record) *record = new ErrorStore2();
    return true;
}

void ErrorStore2::add(ErrorStore2 **record, int newNumber)
{
    if (!add_Prepare(record)) return;
    (*record)->add(newNumber, nullptr);
}

void ErrorStore2::add(ErrorStore2 **record, const char16_t *newText)
{
    // Empty text adds nothing and creates no record, unlike the overload that takes a number.
    if (!record || !newText || !*newText) return;
    add_Prepare(record);
    (*record)->add(TextOnlyNumber, newText);
}

void ErrorStore2::add(ErrorStore2 **record, const KyStuff::StringBase &newText)
{
    if (!record || newText.isEmpty()) return;
    add_Prepare(record);
    StrStore copy(newText);
    (*record)->add(TextOnlyNumber, copy.c_str());
}

StrStore &ErrorStore2::getError_Append(StrStore &out) const
{
    if (!number) return out;
    bool hasText = text && text->isNotEmpty();
    if (number == TextOnlyNumber) return out << (hasText ? text->c_str() : u"(no error)");
    out << kycrt::formatInt32(number).c_str() << u": ";
    return out << (hasText ? text->c_str() : u"(no error text)");
}

StrStore &ErrorStore2::getError(StrStore &out) const
{
    // Formatting into a separate store lets out be compared first and written only when the text
    // differs.
    StrStore formatted(0, size_t(0));
    getError_Append(formatted);
    if (!out.matchCase(formatted.c_str(), formatted.length()))
        out.setStringAndStringLength(formatted.c_str(), int64_t(formatted.length()));
    return out;
}

void ErrorStore2::showError(const char16_t *caption, QWidget *owner) const
{
    if (!number) return;
    StrStore message(0, size_t(0));
    getError_Append(message);
    // Base shows nothing itself: the program's presenter does, or the text
    // goes to standard error when none is installed.
    KyStuff::showSystemMessageBox(owner, message.c_str(), caption ? caption : u"",
                                  KyStuff::KyMB_TOPMOST | KyStuff::KyMB_SETFOREGROUND | KyStuff::KyMB_ICONERROR);
}

StrStore &operator<<(StrStore &out, const ErrorStore2 *record)
{
    if (!record) return out << u"(no error)";
    return record->getError_Append(out);
}

StrStore &operator<<(StrStore &out, const ErrorStore2 &record) { return record.getError_Append(out); }
