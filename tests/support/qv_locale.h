#pragma once
// Sets one locale category (the character type unless told) for one scope, so
// that what the program takes from the locale (the code page of undeclared
// text, the decimal point of printf) is the test's own choice and not the
// machine's.
#include <clocale>
#include <string>

class QvLocaleScope {
public:
    explicit QvLocaleScope(const char *name, int category = LC_CTYPE) : m_category(category)
    {
        const char *was = std::setlocale(category, nullptr);
        m_was = was ? was : "C";
        m_ok = std::setlocale(category, name) != nullptr;
    }
    ~QvLocaleScope() { std::setlocale(m_category, m_was.c_str()); }
    QvLocaleScope(const QvLocaleScope &) = delete;
    QvLocaleScope &operator=(const QvLocaleScope &) = delete;
    bool ok() const { return m_ok; }

private:
    int m_category;
    std::string m_was;
    bool m_ok = false;
};
