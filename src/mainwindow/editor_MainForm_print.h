#pragma once
// How the Print command asks which printer to use.  With `answerer` set
// (tests set it) that is called instead of showing a QPrintDialog: it sets
// the printer up (a file to print to, a page range) and returns whether to
// print.
#include <QPrinter>

#include <functional>

namespace KyPrintDialog {
using Answerer = std::function<bool(QPrinter &printer)>;
extern Answerer answerer;
} // namespace KyPrintDialog
