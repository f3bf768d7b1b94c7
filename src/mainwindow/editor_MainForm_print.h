#pragma once
// The Print command's printer dialog, behind a seam tests answer: an answerer
// set here stands in for the dialog, may set the printer up as the user would
// (a file to print to, a page range) and answers whether to print.
#include <QPrinter>

#include <functional>

namespace KyPrintDialog {
using Answerer = std::function<bool(QPrinter &printer)>;
extern Answerer answerer;
} // namespace KyPrintDialog
