// Prints the code-point ranges a document may contain, one "first last" pair
// (hexadecimal) per line: every code point Unicode 13.0 assigns to a
// character, without the control characters other than TAB, LF, FF and CR,
// plus the surrogates and the private-use area of the first plane.
// Noncharacters, unassigned code points and planes 15 and 16 stay out.
// ICU knows in which Unicode version each code point was assigned.
#include <unicode/uchar.h>
#include <cstdio>

static bool valid(UChar32 c)
{
    if (c >= 0xD800 && c <= 0xF8FF)
        return true;
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return false;
    if (c >= 0xF0000)
        return false;
    if (u_charType(c) == U_CONTROL_CHAR)
        return c == 0x9 || c == 0xA || c == 0xC || c == 0xD;
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] == 0 && age[1] == 0)
        return false;
    return age[0] < 13 || (age[0] == 13 && age[1] == 0);
}

int main()
{
    UChar32 start = -1;
    for (UChar32 c = 0; c <= 0x110000; ++c) {
        bool v = c <= 0x10FFFF && valid(c);
        if (v && start < 0)
            start = c;
        else if (!v && start >= 0) {
            std::printf("%X %X\n", unsigned(start), unsigned(c - 1));
            start = -1;
        }
    }
    return 0;
}
