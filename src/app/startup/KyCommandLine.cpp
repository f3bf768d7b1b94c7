/*
 * Sorts the process arguments in one pass and holds the text of --help. parse carries two states
 * through its loop: whether options are still being read, and whether the next word is the value
 * of the option before it. Words for the program are collected in their order, while a help,
 * version or unknown double-dash word ends the pass at once with its action. Nothing is printed or
 * opened here; the caller acts on the returned Parsed.
 */
#include "app/startup/KyCommandLine.h"

#include <QDir>

namespace KyCommandLine {

namespace {

// Status 2 is written out in this text and has to stay equal to STATUS_USAGE.
const char kUsage[] = "Usage: quorvale [options] [file...]\n"
                      "       quorvale [options] -- file...\n"
                      "       quorvale -b<digit>[X] <list>\n"
                      "Edits and checks web documents; -b runs the batch checker on a target list.\n"
                      "\n"
                      "  -h, --help          print this help and exit\n"
                      "  --version           print the version and exit\n"
                      "  --                  end of the options: every later argument is a file\n"
                      "\n"
                      "Start options (one dash, any case; a one-dash word not listed here is taken\n"
                      "as a file name, any other word beginning \"--\" is refused with status 2):\n"
                      "  -quietstart         start without the start-up tips\n"
                      "  -minimize           start with the window minimised\n"
                      "  -debuglog           write a debug log in $XDG_STATE_HOME/Trinavel/Quorvale/21\n"
                      "  -msgwindow <name>   name this instance's hand-over channel (before any file)\n"
                      "  -inifile <path>     kept for the run; settings live in the settings database\n"
                      "  -x                  remove this user's \"Open with Quorvale\" registrations\n"
                      "\n"
                      "Commands, run by this start or handed by it to the running instance:\n"
                      "  -b<digit>[X] <list> open the target list in the batch window and run tool\n"
                      "                      <digit> (1 validates, 2-9 another tool, 0 keeps the last\n"
                      "                      one; an X after the digit only opens the list)\n"
                      "  -BringToFront       bring the main window to the front (a start with no\n"
                      "                      arguments hands this over)\n"
                      "  -Quit               exit once the batch job is done\n"
                      "  -FileExit           exit now, as File > Exit\n"
                      "  -1, -2, -3, -4      open the validator options, the configuration editor,\n"
                      "                      the batch checker's options, the editor options\n"
                      "  -veofile <file>     import validator options from the file\n"
                      "  -CheckForUpdates    check for an update (-CheckForUpdates2 and\n"
                      "                      -CheckForUpdates3 check in other ways)\n"
                      "  -PAUSE              run the commands after it at a later idle pass\n"
                      "The program queues further commands for itself (-LinkCheckMessage, -SearchNext,\n"
                      "-ShowStartupTips, -CheckForFileTimeChange, -EditorOptionsOpenFileTypesPage,\n"
                      "-MaximizeWebBrowserPanelSPX, -IFACETIPFLAG...); they are taken here too.\n"
                      "\n"
                      "A second start hands its command line to the running instance (exit status 7).\n"
                      "The documents open at the last exit open again at the next start.\n"
                      "Without a display the program runs offscreen; message boxes then print to\n"
                      "standard error and take their default answer.  See quorvale(1) for the exit\n"
                      "statuses and files.\n";

// Value options: the word after them is their value, whatever it looks like.
bool takesValue(const QString &a)
{
    // An option that takes a value must be listed here, or parse reads its value as a word of its
    // own and a value beginning with "--" is refused.
    return a.compare(QLatin1String("-msgwindow"), Qt::CaseInsensitive) == 0 ||
           a.compare(QLatin1String("-inifile"), Qt::CaseInsensitive) == 0;
}

} // namespace

const char *usage() { return kUsage; }

Parsed parse(const QStringList &arguments, const QString &folder)
{
    Parsed out;
    bool options = true;
    bool value = false;
    for (const QString &a : arguments) {
        // With folder /home/a, the words -- -x.html give /home/a/-x.html, which no longer begins
        // with a dash. A second "--" also lands here and counts as a file name.
        if (!options) {
            out.arguments << QDir::cleanPath(QDir(folder).absoluteFilePath(a));
            continue;
        }
        // Tested before the double-dash words, so in -inifile --help the second word is the value
        // and no help is printed.
        if (value) {
            out.arguments << a;
            value = false;
            continue;
        }
        if (a == QLatin1String("--")) {
            options = false;
            continue;
        }
        // These words match in exact case only: -H goes on as an ordinary argument. The first
        // deciding word wins, so --version --help gives Version.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.action = Action::Help;
            return out;
        }
        if (a == QLatin1String("--version")) {
            out.action = Action::Version;
            return out;
        }
        // Words collected before this one stay in out.arguments, so a caller must look at action
        // before using them.
        if (a.startsWith(QLatin1String("--"))) {
            out.action = Action::UnknownOption;
            out.unknown = a;
            return out;
        }
        // The option itself stays in the list in front of its value. As the last word it is passed
        // on without a value and without an error.
        value = takesValue(a);
        out.arguments << a;
    }
    return out;
}

} // namespace KyCommandLine
