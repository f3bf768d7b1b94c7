/*
 * Keeps a last-error code in the manner of the Windows API and turns known codes into English
 * text. SetLastError stores a code for GetLastError to return; kySystemErrorText is separate from
 * both and looks up whatever code it is given.
 */
#include "platform/KyWinError.h"

namespace {
// Each thread has its own code, starting at 0, so an error set on one thread is not seen on
// another and no lock is needed.
thread_local uint32_t t_lastError = 0;

struct ErrorText {
    uint32_t code;
    const char16_t *text;
};

// The texts the Windows system table gives for the codes our layer reports.
constexpr ErrorText kTexts[] = {
    {0, u"The operation completed successfully."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {183, u"Cannot create a file when that file already exists."},
    {206, u"The filename or extension is too long."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
};
} // namespace

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

// The text is a literal that lives as long as the program, so callers must not free it. Null means
// the table has no such code.
const char16_t *kySystemErrorText(uint32_t code)
{
    for (const auto &e : kTexts)
        if (e.code == code) return e.text;
    return nullptr;
}
