#pragma once
// The 20 KB HTML page the validation benchmarks share, one line per entry,
// so their figures are measured on the same document.
#include <QString>
#include <string>
#include <vector>

inline std::vector<std::u16string> benchPage20K()
{
    std::vector<std::u16string> lines;
    lines.push_back(u"<!DOCTYPE html><html lang=en><head><title>bench</title></head><body>");
    size_t bytes = 0;
    for (int i = 0; bytes < 20 * 1024; ++i) {
        std::u16string line = u"<p class=\"row\">Paragraph " + QString::number(i).toStdU16String() +
                              u" with <a href=\"page.html\">a link</a> and <b>bold</b> text.</p>";
        bytes += line.size() + 1;
        lines.push_back(std::move(line));
    }
    lines.push_back(u"</body></html>");
    return lines;
}
