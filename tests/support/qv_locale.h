#pragma once
// Sets the character-type locale for one scope, so that what the program
// takes from the locale (the code page of undeclared text) is the test's own
// choice and not the machine's.
#include <clocale>
#include <string>

class QvLocaleScope {
public:
    explicit QvLocaleScope(const char *name)
    {
        const char *was = std::setlocale(LC_CTYPE, nullptr);
        m_was = was ? was : "C";
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~QvLocaleScope() { std::setlocale(LC_CTYPE, m_was.c_str()); }
    QvLocaleScope(const QvLocaleScope &) = delete;
    QvLocaleScope &operator=(const QvLocaleScope &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_was;
    bool m_ok = false;
};
