#pragma once
// The process arguments sorted before anything else runs.  The program's own
// options are single-dash words ("-quietstart", "-b1", "-Quit", ...): one it
// does not know is a file name, as the command queue reads it.  Double-dash
// words follow the usual conventions: "--help" and "--version" answer at once,
// "--" ends the options (every later argument is a file, made absolute so
// that no "-" can lead it), and any other "--" word is an unknown option.
#include <QString>
#include <QStringList>

namespace KyCommandLine {

enum class Action {
    Run,          // start (or hand over) with arguments
    Help,         // print usage() to standard output, status 0
    Version,      // print the version, status 0
    UnknownOption // print the option and usage() to standard error, status 2
};

// The exit status of a usage error.
constexpr int STATUS_USAGE = 2;

struct Parsed {
    Action action = Action::Run;
    // What the program takes (Run): the arguments without "--", each one
    // after it an absolute path.
    QStringList arguments;
    // The first unknown option (UnknownOption).
    QString unknown;
};

// folder: the current folder, against which the files after "--" are made
// absolute.
Parsed parse(const QStringList &arguments, const QString &folder);

// The text of --help.
const char *usage();

} // namespace KyCommandLine
