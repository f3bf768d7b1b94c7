/*
 * Builds exceptions from UTF-16 messages, null counting as empty, and converts the text to UTF-8
 * at construction so what() can simply return a stored pointer.
 */
#include "base/strings/KyException.h"

#include "platform/KyCodePage.h"

Exception::Exception(const char16_t *message) : Exception(std::u16string(message ? message : u"")) {}

Exception::Exception(std::u16string message) : m_message(std::move(message)), m_utf8(KyCodePage::toUtf8(m_message)) {}
