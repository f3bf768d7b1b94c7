#pragma once
// The program's base exception and the out-of-memory exception every string
// and container throws when it cannot grow.  Messages are UTF-16 like every
// other text of the program; what() gives the same text in UTF-8.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(const char16_t *message);
    explicit Exception(std::u16string message);
    const char16_t *message() const noexcept { return m_message.c_str(); }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    std::u16string m_message;
    std::string m_utf8;
};

class EOutOfMemoryError : public Exception {
public:
    using Exception::Exception;
};
