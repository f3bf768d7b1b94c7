#pragma once

#include <cstddef>

// Calls line(start, end) for each line of t[0, n), ended by CR LF, CR or LF (a
// final line end starts no empty line); returns the first line end's kind as
// FileStore::eolType counts it: 0 none, 1 CR, 2 LF, 3 CR LF.
template <typename Line>
int forEachTextLine(const char16_t *t, size_t n, Line &&line)
{
    int eolType = 0;
    bool first = true;
    for (size_t pos = 0; pos < n;) {
        size_t e = pos;
        while (e < n && t[e] != u'\r' && t[e] != u'\n')
            ++e;
        line(pos, e);
        int kind = 0;
        if (e >= n)
            pos = n;
        else if (t[e] == u'\r' && e + 1 < n && t[e + 1] == u'\n') {
            kind = 3;
            pos = e + 2;
        } else {
            kind = t[e] == u'\r' ? 1 : 2;
            pos = e + 1;
        }
        if (first) {
            eolType = kind;
            first = false;
        }
    }
    return eolType;
}
