// PHP syntax messages.  Each checking thread keeps a php process of its own
// running a small loop that parses each page it is sent (token_get_all with
// TOKEN_PARSE: php's own parser, without running anything), so a page costs
// no process start.  A page that parses is then compiled as lint mode would,
// which finds what only the compiler sees (a function declared twice, a break
// outside a loop, ...): in a forked copy of the loop, so that what one page
// declares never meets the next, and never run.  Where that loop cannot run,
// the page goes to php's lint mode on its standard input (never the user's
// file: php reads what it is given).  No copy of a page is ever in a folder:
// the compile step reads it from an anonymous memory file the engine hands
// to php, which nothing outlives.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "engine/EngineChildProcess.h"
#include "engine/EngineInternal.h"

namespace qve {

namespace {

constexpr int kPhpTimeoutMs = 10'000;

// -n: no configuration files, so no extension or setting of the machine
// changes the check; short open tags off, so "<?xml" is no PHP.
const QStringList kPhpSettings = {QStringLiteral("-n"),
                                  QStringLiteral("-d"),
                                  QStringLiteral("short_open_tag=0"),
                                  QStringLiteral("-d"),
                                  QStringLiteral("display_errors=0"),
                                  QStringLiteral("-d"),
                                  QStringLiteral("log_errors=0")};

// Reads "<length>\n<page>" requests and answers with one line
// "found<TAB>kind<TAB>line<TAB>message" a finding, then "done".  The compile
// step needs opcache (its compile function compiles a file without running it;
// a file newer than the update protection is compiled, never cached) and
// pcntl; without them a page is parsed only.  Pages are compiled by a copy of
// the loop forked before the page came, which waits for a byte to start: a
// process just forked would queue behind the machine's other work, where a
// waiting one woken starts at once.  Compiling declares a page's named
// functions and classes in the copy, so a copy that compiled a page with a
// declaration, or one that gave any message (a compile error may leave the
// compiler half way), ends after its answer and the next is forked then;
// pages that declare nothing and compile cleanly leave the copy as it was, and
// it takes the next page: a fork and an exit cost far more than a small
// page's compile.  The page's copy is written to the memory file the first
// argument names (php calls it by the name the link resolves to), and its
// name never reaches a message.
constexpr const char *kPhpLoop = R"php(
if (!function_exists('token_get_all')) { echo "unavailable\n"; exit; }
$path = $argv[1] ?? '';
$compile = $path !== '' && function_exists('opcache_compile_file') && function_exists('pcntl_fork')
    && function_exists('stream_socket_pair');
$named = $compile ? (readlink($path) ?: $path) : $path;
$line = function ($kind, $at, $text) {
    return "found\t" . $kind . "\t" . $at . "\t" . strtr($text, "\r\n\t", '   ') . "\n";
};
$fork = function () use ($path, $named, $line) {
    $pair = stream_socket_pair(STREAM_PF_UNIX, STREAM_SOCK_STREAM, STREAM_IPPROTO_IP);
    if ($pair === false) return null;
    $pid = pcntl_fork();
    if ($pid === 0) {
        fclose($pair[0]);
        // 'k': the page declares nothing, and the copy may stay for the next;
        // 'c': the copy ends after this page
        for ($pages = 1;; ++$pages) {
            $go = fread($pair[1], 1);
            if ($go !== 'c' && $go !== 'k') break; // the loop ended
            pcntl_alarm(10);
            ini_set('display_errors', '1');
            ini_set('html_errors', '0');
            ob_start();
            opcache_compile_file($path);
            $shown = ob_get_clean();
            ini_set('display_errors', '0'); // nothing more may reach the engine's end
            $out = '';
            preg_match_all('/^(?:PHP )?((?:Parse|Fatal) error|Warning|Deprecated|Notice):\s*(.*) in (.*) on line (\d+)\s*$/m',
                           $shown, $m, PREG_SET_ORDER);
            foreach ($m as $f)
                if ($f[3] === $path || $f[3] === $named)
                    $out .= $line($f[1], $f[4], str_replace([$named, $path], 'the page', $f[2]));
            // a copy kept is renewed now and then: what compiling leaves
            // behind (interned names) only grows
            $stay = $go === 'k' && $shown === '' && $pages < 256;
            fwrite($pair[1], $stay ? "end\n" : $out);
            if (!$stay) break;
            pcntl_alarm(0); // waiting for the next page has no time limit
        }
        fclose($pair[1]);
        // php's own shutdown would free every table the copy shares with the
        // loop, copying each page it writes; killed, the copy just ends
        if (function_exists('posix_kill')) posix_kill(posix_getpid(), SIGKILL);
        exit(0);
    }
    fclose($pair[1]);
    if ($pid > 0) return [$pid, $pair[0]];
    fclose($pair[0]);
    return null;
};
$spare = null;
$compiled = function ($src, $keep) use ($path, $fork, &$spare) {
    $copy = $spare ?? $fork();
    $spare = null;
    if ($copy === null) return '';
    $to = $copy[1];
    $out = '';
    if (file_put_contents($path, $src) === strlen($src) && fwrite($to, $keep ? 'k' : 'c') === 1) {
        while (($got = fgets($to)) !== false) {
            if ($got === "end\n") {
                $spare = $copy;
                break;
            }
            $out .= $got;
        }
    }
    if ($spare === null) fclose($to); // the copy ended
    file_put_contents($path, ''); // the page is not kept
    return $out;
};
// tokens after which the compiling copy is not kept
$declaring = [];
foreach (['T_FUNCTION', 'T_CLASS', 'T_INTERFACE', 'T_TRAIT', 'T_ENUM', 'T_HALT_COMPILER'] as $name)
    if (defined($name)) $declaring[constant($name)] = true;
if ($compile) $spare = $fork();
echo "ready\n";
while (($len = fgets(STDIN)) !== false) {
    $n = (int)$len; $src = '';
    while (strlen($src) < $n) {
        $got = fread(STDIN, $n - strlen($src));
        if ($got === false || $got === '') exit;
        $src .= $got;
    }
    try {
        $keep = true;
        foreach (token_get_all($src, TOKEN_PARSE) as $t)
            if (is_array($t) && isset($declaring[$t[0]])) {
                $keep = false;
                break;
            }
        echo $compile ? $compiled($src, $keep) : '', "done\n";
    } catch (Throwable $e) {
        $kind = $e instanceof ParseError ? 'Parse error' : 'Fatal error';
        echo $line($kind, $e->getLine(), $e->getMessage()), "done\n";
    }
    if ($compile && $spare === null) $spare = $fork();
    // ended copies are reaped, never waited for: the next page need not wait for an exit
    while ($compile && pcntl_waitpid(-1, $status, WNOHANG) > 0);
}
)php";

// One php process running the loop.
class PhpProcess {
public:
    explicit PhpProcess(QString php) : php_(std::move(php)) {}
    ~PhpProcess()
    {
        child_.stop();
        if (page_ >= 0) ::close(page_);
    }
    PhpProcess(const PhpProcess &) = delete;
    PhpProcess &operator=(const PhpProcess &) = delete;

    const QString &program() const { return php_; }
    bool alive() const { return child_.alive(); }

    enum class Start { Ready, Unavailable, Failed, Hung };
    Start start()
    {
        std::vector<QByteArray> args{php_.toLocal8Bit()};
        for (const QString &a : kPhpSettings)
            args.push_back(a.toLocal8Bit());
        // tokenizer, posix and opcache are loadable extensions on Debian, and
        // -n loads none; the page's copy is always newer than the update
        // protection, so opcache compiles it without caching it
        for (const char *a : {"-d", "extension=tokenizer", "-d", "extension=posix", "-d", "zend_extension=opcache",
                              "-d", "opcache.enable_cli=1", "-d", "opcache.file_update_protection=2000000000", "-r"})
            args.emplace_back(a);
        args.emplace_back(kPhpLoop);
        // the pages' copies for the compile step: without one, pages are parsed only
        if (page_ < 0) page_ = ::memfd_create("page.php", MFD_CLOEXEC);
        if (page_ >= 0) {
            args.emplace_back("--");
            args.emplace_back("/proc/self/fd/3");
        }
        if (!child_.spawn(std::move(args), {}, page_)) return Start::Failed;
        QByteArray line;
        const EngineChildProcess::Io io = child_.readLine(deadline(), line);
        if (io != EngineChildProcess::Io::Ok) {
            child_.stop();
            return io == EngineChildProcess::Io::TimedOut ? Start::Hung : Start::Failed;
        }
        if (line == "ready") return Start::Ready;
        child_.stop();
        return Start::Unavailable;
    }

    // The finding lines for a page; false when php died or did not answer in
    // time (`exited` tells which), and then the process is ended.
    bool check(const std::string &page, std::vector<QByteArray> &found, bool &exited)
    {
        using Io = EngineChildProcess::Io;
        const QByteArray request = QByteArray::number(qulonglong(page.size())) + '\n';
        Io io = child_.sendAll(request);
        if (io == Io::Ok) io = child_.sendAll(page.data(), page.size());
        const auto by = deadline();
        QByteArray line;
        while (io == Io::Ok && (io = child_.readLine(by, line)) == Io::Ok) {
            if (line == "done") return true;
            found.push_back(line);
        }
        exited = io == Io::Ended || !alive();
        child_.stop();
        return false;
    }

private:
    static std::chrono::steady_clock::time_point deadline()
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(kPhpTimeoutMs);
    }

    QString php_;
    int page_ = -1; // the memory file php reads each page from to compile it
    EngineChildProcess child_;
};

// Loop processes kept between pages: a thread takes one (or starts one) and
// gives it back, so there are never more than threads checking PHP at once.
class PhpPool {
public:
    std::unique_ptr<PhpProcess> take(const QString &php)
    {
        std::lock_guard<std::mutex> lock(m_);
        while (!idle_.empty()) {
            std::unique_ptr<PhpProcess> p = std::move(idle_.back());
            idle_.pop_back();
            if (p->program() == php && p->alive()) return p;
        }
        return nullptr;
    }
    void give(std::unique_ptr<PhpProcess> p)
    {
        if (!p || !p->alive()) return;
        std::lock_guard<std::mutex> lock(m_);
        idle_.push_back(std::move(p));
    }
    // php programs whose loop cannot run: lint mode for each page instead
    bool lintOnly(const QString &php)
    {
        std::lock_guard<std::mutex> lock(m_);
        return lintOnly_.contains(php);
    }
    void setLintOnly(const QString &php)
    {
        std::lock_guard<std::mutex> lock(m_);
        lintOnly_ << php;
    }

private:
    std::mutex m_;
    std::vector<std::unique_ptr<PhpProcess>> idle_;
    QStringList lintOnly_;
};

PhpPool &phpPool()
{
    static PhpPool pool;
    return pool;
}

Message phpNote(const char *text)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.id = kMsgPhpNote;
    m.text = lit(text);
    m.category = u"PHP";
    m.key = u"php_note";
    return m;
}

} // namespace

bool looksLikePhp(const std::string &utf8, const u16 &name)
{
    const QString n = toQ(name).toLower();
    for (const char *ext : {".php", ".phtml", ".php3", ".php4", ".php5", ".phps"})
        if (n.endsWith(QLatin1String(ext))) return true;
    for (size_t at = findOpening(utf8, 0, '?', '?'); at != std::string::npos;
         at = findOpening(utf8, at + 2, '?', '?')) {
        std::string next = utf8.substr(at + 2, 3);
        for (char &c : next)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (next != "xml") return true;
    }
    return false;
}

namespace {

// php names no column; where its message quotes the text it stopped at
// ("unexpected token "}""), the column is where that text stands in the
// line, and at the line's end for an unexpected end of the file.
int64_t phpColumn(const std::string &utf8, int64_t line, const QString &message)
{
    size_t from = 0;
    for (int64_t l = 1; l < line && from != std::string::npos; ++l) {
        from = utf8.find('\n', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos || from > utf8.size()) return 1;
    size_t to = utf8.find('\n', from);
    if (to == std::string::npos) to = utf8.size();
    if (to > from && utf8[to - 1] == '\r') --to;
    const QString text = QString::fromUtf8(utf8.data() + from, qsizetype(to - from));
    if (message.contains(QLatin1String("unexpected end of file")) || message.startsWith(QLatin1String("Unclosed '")))
        return text.size() + 1;
    static const QRegularExpression kQuoted(QStringLiteral("unexpected [^\"]*\"(.*?)\"(?:,|$)"));
    const QRegularExpressionMatch m = kQuoted.match(message);
    if (!m.hasMatch()) return 1;
    QString quoted = m.captured(1);
    if (quoted.endsWith(QLatin1String("..."))) quoted.chop(3); // php shortens long texts
    if (quoted.isEmpty()) return 1;
    if (message.contains(QLatin1String("double-quoted string \""))) quoted = u'"' + quoted;
    if (message.contains(QLatin1String("single-quoted string \""))) quoted = u'\'' + quoted;
    const qsizetype at = text.indexOf(quoted);
    return at >= 0 ? at + 1 : 1;
}

Message phpSyntax(const QString &kind, int64_t line, const QString &text, const std::string &utf8)
{
    Message msg;
    msg.type = kind.endsWith(QLatin1String("error")) ? QVE_MSG_ERROR : QVE_MSG_WARNING;
    msg.line = line;
    msg.column = phpColumn(utf8, line, text);
    msg.id = kMsgPhpSyntax;
    msg.text = fromQ(QStringLiteral("PHP ") + kind.toLower() + QStringLiteral(": ") + text);
    msg.category = u"PHP";
    msg.key = u"php_syntax";
    return msg;
}

// php's lint mode with the page on its standard input.
void phpLint(const QString &php, const std::string &utf8, std::vector<Message> &out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // lint mode shows its findings only where errors are displayed
    p.start(php,
            kPhpSettings + QStringList{QStringLiteral("-d"), QStringLiteral("display_errors=1"), QStringLiteral("-l")});
    if (!p.waitForStarted(kPhpTimeoutMs)) {
        out.push_back(phpNote("PHP code was not checked: the php program could not be started."));
        return;
    }
    p.write(utf8.data(), qint64(utf8.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(kPhpTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        out.push_back(phpNote("PHP code was not checked: the php program did not finish within 10 seconds."));
        return;
    }
    // "Parse error: syntax error, unexpected ... in Standard input code on line N",
    // the lines counted from the page's first
    static const QRegularExpression kError(
        QStringLiteral("^(?:PHP )?((?:Parse|Fatal) error|Warning|Deprecated):\\s*(.*) in (.*) on line (\\d+)\\s*$"));
    static const QString kStdin = QStringLiteral("Standard input code");
    const QStringList lines = QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        const QRegularExpressionMatch m = kError.match(l.trimmed());
        if (!m.hasMatch()) continue;
        out.push_back(phpSyntax(m.captured(1), m.captured(4).toLongLong(),
                                QString(m.captured(2)).replace(kStdin, QStringLiteral("the page")), utf8));
    }
}

} // namespace

bool phpCheck(const std::string &utf8, std::vector<Message> &out)
{
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty()) {
        out.push_back(phpNote("PHP syntax messages need the php program (the PHP command-line interpreter), which "
                              "was not found; install it to have PHP code checked."));
        return false;
    }
    PhpPool &pool = phpPool();
    if (!pool.lintOnly(php)) {
        std::unique_ptr<PhpProcess> p = pool.take(php);
        if (!p) {
            p = std::make_unique<PhpProcess>(php);
            switch (p->start()) {
            case PhpProcess::Start::Ready: break;
            case PhpProcess::Start::Hung:
                out.push_back(phpNote("PHP code was not checked: the php program did not finish within 10 seconds."));
                return true;
            case PhpProcess::Start::Unavailable: pool.setLintOnly(php); break;
            case PhpProcess::Start::Failed: break;
            }
        }
        if (p->alive()) {
            std::vector<QByteArray> found;
            bool exited = false;
            if (p->check(utf8, found, exited)) {
                for (const QByteArray &line : found) {
                    const QList<QByteArray> f = line.split('\t');
                    if (f.size() >= 4 && f[0] == "found")
                        out.push_back(
                            phpSyntax(QString::fromUtf8(f[1]), f[2].toLongLong(),
                                      QString::fromUtf8(line.mid(f[0].size() + f[1].size() + f[2].size() + 3)), utf8));
                }
                pool.give(std::move(p));
                return true;
            }
            if (!exited) {
                out.push_back(phpNote("PHP code was not checked: the php program did not finish within 10 seconds."));
                return true;
            }
            // php ended on this page (an error of its own): lint mode says what it was
        }
    }
    phpLint(php, utf8, out);
    return true;
}

} // namespace qve
