// The engine's dialogs.  Every control that holds an option is named after it
// ("flag_1022_0x1", "value_4004", "text_7002"), so that a caller or a test
// finds it by objectName.  A dialog works on a copy of the options and hands
// them back only when accepted.
#include "engine/EngineDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <tidy/tidy.h>
#include <unistd.h>

#include <functional>

#include "engine/EngineConfigFiles.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineLog.h"
#include "engine/EngineState.h"

namespace qve {

namespace {

// Shown twice by aboutBox. It is kept as text, so the trailing zeros survive as written.
constexpr const char *kEngineVersionText = "21.0400";

// Indexed by message type: position 0 is Default and positions 1 to 4 must stand in the numeric
// order of QVE_MSG_ERROR to QVE_MSG_MESSAGE. The two helpers below use type and index
// interchangeably, so reordering the names alone would mislabel stored types.
const char *const kTypeNames[] = {"Default", "Error", "Warning", "Comment", "Message"};
// Combo index for a stored type. A type outside QVE_MSG_ERROR to QVE_MSG_MESSAGE maps to 0 and so
// shows as Default.
int typeIndex(int type) { return type >= QVE_MSG_ERROR && type <= QVE_MSG_MESSAGE ? type : 0; }
// The way back from combo index to type: 3 gives type 3, while 0 and the -1 of a combo without a
// selection both give QVE_MSG_DEFAULT.
int typeOfIndex(int index) { return index >= 1 && index <= 4 ? index : QVE_MSG_DEFAULT; }

// Builds the pages over a copy of the options; each control adds the step
// that writes it back.
class OptionsDialog : public QDialog {
public:
    // opt_ is copied before the body runs, because each build function reads its starting values
    // from it. pages_ must likewise exist before the first of them, since page() adds tabs to it.
    // The order of the calls is the order of the tabs, with General at index 0, and also the order
    // in which the write-back steps run.
    OptionsDialog(QWidget *parent, const OptionSet &opt) : QDialog(parent), opt_(opt)
    {
        setObjectName(QStringLiteral("TValOptionsForm"));
        setWindowTitle(QStringLiteral("Validator Engine Options"));
        auto *layout = new QVBoxLayout(this);
        pages_ = new QTabWidget(this);
        pages_->setObjectName(QStringLiteral("OptionsPages"));
        layout->addWidget(pages_);
        buildGeneral();
        buildProxy();
        buildTools();
        buildLinks();
        buildMessageIds();
        buildPathMapping();
        buildHtmlFlags();
        buildCssFlags();
        buildSpelling();
        buildConfigFile();
        buildLogging();
        buildPhp();
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // The standard buttons get fixed names here, so they are found by objectName whatever
        // caption the platform or a translation gives them.
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkBtn"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    // Opens the first page, in tab order, whose bit is in section. With section 6 (General 4 and
    // Proxy 2) it opens General, because that page was added first. With 0 or an unknown bit
    // nothing matches and the current tab stays.
    void showSection(uint32_t section)
    {
        for (const auto &[bit, index] : sections_)
            if (section & bit) {
                pages_->setCurrentIndex(index);
                return;
            }
    }

    // Starts from the copy the dialog was opened with and lets each control write its own part, so
    // options without a control come through unchanged. It reads the live widgets, so it must be
    // called while the dialog still exists, and it does not depend on whether the dialog was
    // accepted.
    OptionSet result()
    {
        OptionSet out = opt_;
        for (auto &apply : appliers_)
            apply(out);
        return out;
    }

private:
    // Adds a tab and records its index under the section bit for showSection. The form is
    // installed on the page widget, so controls created without a parent and added through addRow
    // become children of that page and are deleted with the dialog.
    QFormLayout *page(uint32_t section, const QString &title, const QString &name)
    {
        auto *w = new QWidget(pages_);
        w->setObjectName(name);
        auto *form = new QFormLayout(w);
        sections_.emplace_back(section, pages_->addTab(w, title));
        return form;
    }

    // One checkbox for one bit in the flag word of a group. The group and the bit in hex form the
    // object name, so the same bit in two groups still gives two distinct names.
    void flag(QFormLayout *form, int group, uint32_t bit, const QString &caption, bool available = true)
    {
        auto *box = new QCheckBox(available ? caption : caption + QStringLiteral(" (not available)"));
        box->setObjectName(QStringLiteral("flag_%1_0x%2").arg(group).arg(bit, 0, 16));
        box->setChecked(opt_.flags[group] & bit);
        // A checker not installed keeps its setting, so it survives a round trip.
        box->setEnabled(available);
        form->addRow(box);
        // Changes just this bit and leaves its neighbours alone, which lets several boxes share a
        // word: with the word at 0x5 and bit 0x4 unchecked, the result is 0x1. The lambda captures
        // the box pointer and reads its state when result() runs, not now.
        appliers_.push_back([box, group, bit](OptionSet &o) {
            uint32_t &w = o.flags[group];
            w = box->isChecked() ? (w | bit) : (w & ~bit);
        });
    }

    // A number field for the option id. An option with no stored value starts at lo, and accepting
    // the dialog stores the number shown even if the user never touched it.
    void value(QFormLayout *form, int id, const QString &caption, int lo, int hi)
    {
        auto *spin = new QSpinBox;
        spin->setObjectName(QStringLiteral("value_%1").arg(id));
        // The range has to be set before the value: a new spin box allows 0 to 99 and clamps, so a
        // stored 5000 ms would turn into 99. The range also clamps stored values, so an
        // accessibility level of 7 appears, and is written back, as 3.
        spin->setRange(lo, hi);
        const auto it = opt_.values.find(id);
        spin->setValue(int(it == opt_.values.end() ? lo : it->second));
        form->addRow(caption, spin);
        appliers_.push_back([spin, id](OptionSet &o) { o.values[id] = spin->value(); });
    }

    // A text field for the option id. The placeholder is display only: when the field is left
    // empty, edit->text() is empty and an empty text is stored, not the default path shown in
    // grey.
    QLineEdit *text(QFormLayout *form, int id, const QString &caption, const QString &placeholder = {})
    {
        auto *edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("text_%1").arg(id));
        const auto it = opt_.texts.find(id);
        if (it != opt_.texts.end()) edit->setText(toQ(it->second));
        edit->setPlaceholderText(placeholder);
        form->addRow(caption, edit);
        appliers_.push_back([edit, id](OptionSet &o) { o.texts[id] = fromQ(edit->text()); });
        return edit;
    }

    void buildGeneral()
    {
        QFormLayout *f = page(kSectionGeneral, QStringLiteral("General"), QStringLiteral("GeneralPage"));
        flag(f, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES, QStringLiteral("Enable E&xtended Messages"));
        value(f, QVE_CFG_ACCESSIBILITY_LEVEL, QStringLiteral("Accessibility check &level (1-3):"), 1, 3);
        flag(f, QVE_CFG_FLAGS_1003, QVE_CFG1003_WAIT_BETWEEN_DROPS, QStringLiteral("&Wait between dropped files"));
    }

    void buildProxy()
    {
        QFormLayout *f = page(kSectionProxy, QStringLiteral("Proxy"), QStringLiteral("ProxyPage"));
        value(f, QVE_CFG_PROXY, QStringLiteral("&Proxy mode (0 none, 1 the server below):"), 0, 1);
        text(f, QVE_CFG_PROXY_7002, QStringLiteral("Proxy &server:"));
        text(f, QVE_CFG_PROXY_7003, QStringLiteral("P&ort:"));
        text(f, QVE_CFG_PROXY_7006, QStringLiteral("&User name:"));
        // The password is never shown: a new one replaces it, an empty field keeps it.
        auto *pw = new QLineEdit;
        pw->setObjectName(QStringLiteral("text_%1").arg(QVE_CFG_PROXY_7007));
        pw->setEchoMode(QLineEdit::Password);
        pw->setPlaceholderText(QStringLiteral("(unchanged)"));
        f->addRow(QStringLiteral("Pass&word:"), pw);
        // Kept in a member instead of getting a write-back step, so result() does not carry a
        // typed password. optionsDialog fetches it through newPassword() and hands it to
        // storeProxyPassword.
        newPassword_ = pw;
    }

    void buildTools()
    {
        QFormLayout *f = page(kSectionTools, QStringLiteral("Tools"), QStringLiteral("ToolsPage"));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("text_%1").arg(QVE_CFG_TIDY_PROFILE));
        // The list is filled once, from the options as they were when the dialog opened. Typing
        // another profiles file below does not refill it until the dialog is opened again.
        for (const TidyProfileEntry &p : currentTidyProfiles(opt_))
            combo->addItem(toQ(p.name));
        // The combo is not editable, so this selects an entry with exactly that name. If the
        // stored name is not in the list, the first entry stays selected and accepting the dialog
        // stores that one.
        combo->setCurrentText(toQ(opt_.texts[QVE_CFG_TIDY_PROFILE]));
        f->addRow(QStringLiteral("Current HTML Tidy &profile:"), combo);
        appliers_.push_back([combo](OptionSet &o) {
            // With no profiles to list the index is -1, and the stored name is then left as it was
            // instead of being replaced by an empty text.
            if (combo->currentIndex() >= 0) o.texts[QVE_CFG_TIDY_PROFILE] = fromQ(combo->currentText());
        });
        text(f, QVE_CFG_TIDY_PROFILES_FILE, QStringLiteral("HTML Tidy profiles &file:"), tidyProfilesPath(opt_));
    }

    void buildLinks()
    {
        QFormLayout *f = page(kSectionLinks, QStringLiteral("Link Checking"), QStringLiteral("LinksPage"));
        flag(f, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, QStringLiteral("O&ffline Mode"));
        flag(f, QVE_CFG_FLAGS_1033, QVE_CFG1033_AUTO_LINKCHECK_BAD,
             QStringLiteral("&Automatic link check also when only bad links are left"));
        // The lower bound of 1 keeps the number of parallel requests from being set to zero here.
        value(f, QVE_CFG_LINKCHECK_THREADS, QStringLiteral("&Parallel requests:"), 1, 64);
        value(f, QVE_CFG_FAST_MS, QStringLiteral("&Fast response under (ms):"), 0, 600000);
        value(f, QVE_CFG_SLOW_MS, QStringLiteral("&Slow response over (ms):"), 0, 600000);
        text(f, QVE_CFG_LINKCHECK_FILE, QStringLiteral("Link checker &configuration file:"));
    }

    // One row for each id that is disabled, has its own type, or both. The rows are fixed: ids can
    // be changed or released here but not added, which is what configurationEditor offers.
    void buildMessageIds()
    {
        QFormLayout *f = page(kSectionMessageIds, QStringLiteral("Message IDs"), QStringLiteral("MessageIdsPage"));
        // A set merges the two sources and sorts them: with 13000 disabled and types given to
        // 13000 and 13001, the table gets two rows, not three. Its size fixes the row count before
        // the loop fills the cells.
        std::set<int64_t> ids(opt_.disabledIds);
        for (const auto &[id, type] : opt_.typeOverride)
            ids.insert(id);
        auto *table = new QTableWidget(int(ids.size()), 3);
        table->setObjectName(QStringLiteral("MessageIdTable"));
        table->setHorizontalHeaderLabels(
            {QStringLiteral("Message ID"), QStringLiteral("Type"), QStringLiteral("Enabled")});
        table->horizontalHeader()->setStretchLastSection(true);
        int row = 0;
        for (const int64_t id : ids) {
            auto *idItem = new QTableWidgetItem(QString::number(id));
            // Enabled without the editable flag, so the id cannot be typed over. The write-back
            // step parses this text again as the key.
            idItem->setFlags(Qt::ItemIsEnabled);
            table->setItem(row, 0, idItem);
            auto *type = new QComboBox;
            type->setObjectName(QStringLiteral("type_%1").arg(id));
            for (const char *n : kTypeNames)
                type->addItem(QLatin1String(n));
            const auto o = opt_.typeOverride.find(id);
            type->setCurrentIndex(o == opt_.typeOverride.end() ? 0 : typeIndex(o->second));
            table->setCellWidget(row, 1, type);
            auto *on = new QCheckBox;
            on->setObjectName(QStringLiteral("enabled_%1").arg(id));
            // The box means enabled while the options store the disabled ids, so the sense is
            // turned round here and turned back when writing.
            on->setChecked(!opt_.disabledIds.count(id));
            table->setCellWidget(row, 2, on);
            ++row;
        }
        f->addRow(new QLabel(QStringLiteral("Message IDs with their own settings (13000, 13001):")));
        f->addRow(table);
        auto *texts = new QListWidget;
        texts->setObjectName(QStringLiteral("DisabledTextsList"));
        for (const u16 &t : opt_.disabledTexts) {
            auto *item = new QListWidgetItem(toQ(t), texts);
            // The check box is the one thing the user can change; the text must stay as it is
            // because it is the key for removing the entry later.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        f->addRow(new QLabel(QStringLiteral("Messages disabled by their text (checked: disabled):")));
        f->addRow(texts);
        text(f, QVE_CFG_MESSAGE_ID_FILE, QStringLiteral("Message ID configuration &file:"), messageIdsPath(opt_));
        // Edits the sets in place instead of rebuilding them, which is enough because the rows
        // cover each id that had a setting when the dialog opened. An id put back to Default and
        // enabled leaves both containers, so it will have no row the next time.
        appliers_.push_back([table, texts](OptionSet &o) {
            for (int r = 0; r < table->rowCount(); ++r) {
                const int64_t id = table->item(r, 0)->text().toLongLong();
                // The static casts here and below depend on column 1 holding the combos and column
                // 2 the checkboxes placed above. A change to the columns has to be made in both
                // places.
                const int type = typeOfIndex(static_cast<QComboBox *>(table->cellWidget(r, 1))->currentIndex());
                if (type == QVE_MSG_DEFAULT)
                    o.typeOverride.erase(id);
                else
                    o.typeOverride[id] = type;
                if (static_cast<QCheckBox *>(table->cellWidget(r, 2))->isChecked())
                    o.disabledIds.erase(id);
                else
                    o.disabledIds.insert(id);
            }
            for (int i = 0; i < texts->count(); ++i) {
                const u16 t = fromQ(texts->item(i)->text());
                // Checked entries are already in the copy, so inserting them changes nothing. The
                // effective case is an unchecked one, which removes the text and lets the message
                // appear again.
                if (texts->item(i)->checkState() == Qt::Checked)
                    o.disabledTexts.insert(t);
                else
                    o.disabledTexts.erase(t);
            }
        });
    }

    void buildPathMapping()
    {
        QFormLayout *f = page(kSectionPathMapping, QStringLiteral("Path Mapping"), QStringLiteral("PathMappingPage"));
        auto *table = new QTableWidget(int(opt_.pathMappings.size()), 2);
        table->setObjectName(QStringLiteral("PathMappingTable"));
        table->setHorizontalHeaderLabels({QStringLiteral("Local folder"), QStringLiteral("Address")});
        table->horizontalHeader()->setStretchLastSection(true);
        for (int r = 0; r < int(opt_.pathMappings.size()); ++r) {
            table->setItem(r, 0, new QTableWidgetItem(toQ(opt_.pathMappings[size_t(r)].first)));
            table->setItem(r, 1, new QTableWidgetItem(toQ(opt_.pathMappings[size_t(r)].second)));
        }
        f->addRow(table);
        auto *buttons = new QHBoxLayout;
        auto *add = new QPushButton(QStringLiteral("&Add"));
        add->setObjectName(QStringLiteral("PathMappingAdd"));
        auto *remove = new QPushButton(QStringLiteral("&Remove"));
        remove->setObjectName(QStringLiteral("PathMappingRemove"));
        buttons->addWidget(add);
        buttons->addWidget(remove);
        f->addRow(buttons);
        // The table is the context object of both connections, so they end with it and the
        // captured pointer is not used after its deletion.
        connect(add, &QPushButton::clicked, table, [table] {
            const int r = table->rowCount();
            table->insertRow(r);
            // insertRow leaves the cells without items. Giving them empty ones and making the
            // first current lets the user start typing the local folder at once.
            table->setItem(r, 0, new QTableWidgetItem);
            table->setItem(r, 1, new QTableWidgetItem);
            table->setCurrentCell(r, 0);
        });
        connect(remove, &QPushButton::clicked, table, [table] {
            // currentRow() is -1 when no cell is current, as in an empty table, and the click then
            // does nothing.
            if (table->currentRow() >= 0) table->removeRow(table->currentRow());
        });
        // Unlike the message ids, the list is rebuilt from the table, since rows can be added,
        // removed and renamed. Row order is kept. A row counts when both sides hold text after
        // trimming, so a row added and left blank, or filled on one side, is dropped.
        appliers_.push_back([table](OptionSet &o) {
            o.pathMappings.clear();
            for (int r = 0; r < table->rowCount(); ++r) {
                // item() gives null for a cell that never received an item, hence the checks
                // before reading the text.
                const QTableWidgetItem *local = table->item(r, 0), *address = table->item(r, 1);
                const QString l = local ? local->text().trimmed() : QString();
                const QString a = address ? address->text().trimmed() : QString();
                if (!l.isEmpty() && !a.isEmpty()) o.pathMappings.emplace_back(fromQ(l), fromQ(a));
            }
        });
    }

    void buildHtmlFlags()
    {
        QFormLayout *f = page(kSectionHtmlFlags, QStringLiteral("HTML Checking"), QStringLiteral("HtmlFlagsPage"));
        flag(f, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES, QStringLiteral("Enable HTML &Tidy Messages"));
        flag(f, QVE_CFG_FLAGS_ACCESSIBILITY, QVE_ACCESSIBILITY_CHECKS,
             QStringLiteral("Enable &Accessibility Checking"));
        flag(f, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS, QStringLiteral("Enable Ja&vaScript Lint Messages"));
        flag(f, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES, QStringLiteral("Enable S&EO Messages"));
        flag(f, QVE_CFG_FLAGS_1040, QVE_CFG1040_MOBILE_RULES, QStringLiteral("Enable &Mobile Messages"));
        flag(f, QVE_CFG_FLAGS_1045, QVE_CFG1045_SECURITY_RULES, QStringLiteral("Enable &Security Messages"));
        // The three outside checkers share the bit QVE_OUTSIDE_CHECKER and differ by group alone.
        // The same group number also asks whether the checker is installed, so both arguments of a
        // call have to name the same group.
        flag(f, QVE_CFG_FLAGS_1030, QVE_OUTSIDE_CHECKER, QStringLiteral("Enable &Nsgmls Messages"),
             outsideCheckerAvailable(QVE_CFG_FLAGS_1030));
        flag(f, QVE_CFG_FLAGS_1037, QVE_OUTSIDE_CHECKER, QStringLiteral("Enable &JSLint Messages"),
             outsideCheckerAvailable(QVE_CFG_FLAGS_1037));
        flag(f, QVE_CFG_FLAGS_1042, QVE_OUTSIDE_CHECKER, QStringLiteral("Enable JS&Hint Messages"),
             outsideCheckerAvailable(QVE_CFG_FLAGS_1042));
    }

    void buildCssFlags()
    {
        QFormLayout *f = page(kSectionCssFlags, QStringLiteral("CSS Checking"), QStringLiteral("CssFlagsPage"));
        flag(f, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING, QStringLiteral("Enable &CSS Syntax Checking"));
    }

    void buildSpelling()
    {
        QFormLayout *f = page(kSectionSpelling, QStringLiteral("Spelling"), QStringLiteral("SpellingPage"));
        flag(f, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS, QStringLiteral("Report &repeated words (\"the the\")"));
        // The spelling options are plain members of OptionSet, not entries addressed by number.
        // These controls therefore have names of their own and one common write-back step instead
        // of going through flag() and text().
        auto *capitals = new QCheckBox(QStringLiteral("Ignore words in &all capitals"));
        capitals->setObjectName(QStringLiteral("SpellIgnoreAllCapitals"));
        capitals->setChecked(opt_.spellIgnoreAllCapitals);
        f->addRow(capitals);
        auto *language = new QLineEdit(toQ(opt_.spellLanguage));
        language->setObjectName(QStringLiteral("SpellLanguage"));
        language->setPlaceholderText(QStringLiteral("en_US"));
        f->addRow(QStringLiteral("&Dictionary when the document names no installed language:"), language);
        QStringList words;
        for (const u16 &w : opt_.spellIgnored)
            words << toQ(w);
        auto *ignored = new QPlainTextEdit(words.join(QLatin1Char('\n')));
        ignored->setObjectName(QStringLiteral("SpellIgnoreList"));
        f->addRow(QStringLiteral("&Words never reported (one a line):"), ignored);
        appliers_.push_back([capitals, language, ignored](OptionSet &o) {
            o.spellIgnoreAllCapitals = capitals->isChecked();
            o.spellLanguage = fromQ(language->text().trimmed());
            o.spellIgnored.clear();
            // SkipEmptyParts drops lines with no characters at all; the test on the trimmed word
            // drops those holding just blanks. The lines "foo", "  " and " bar " therefore give
            // the two words "foo" and "bar".
            for (const QString &w : ignored->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!w.trimmed().isEmpty()) o.spellIgnored.insert(fromQ(w.trimmed()));
        });
    }

    void buildConfigFile()
    {
        QFormLayout *f = page(kSectionConfigFile, QStringLiteral("Config File"), QStringLiteral("ConfigFilePage"));
        text(f, QVE_CFG_CONFIG_FILE, QStringLiteral("&Configuration file:"));
    }

    void buildLogging()
    {
        QFormLayout *f = page(kSectionLogging, QStringLiteral("Logging"), QStringLiteral("LoggingPage"));
        flag(f, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, QStringLiteral("&Enable Logging"));
        text(f, QVE_CFG_LOG_FILE, QStringLiteral("&Log file:"), defaultLogPath());
    }

    void buildPhp()
    {
        QFormLayout *f = page(kSectionPhp, QStringLiteral("PHP Checker"), QStringLiteral("PhpPage"));
        flag(f, QVE_CFG_FLAGS_PHP, QVE_PHP_CHECKING, QStringLiteral("Enable &PHP Syntax Messages"));
    }

public:
    // Empty means the user typed nothing, which optionsDialog takes as keeping the stored
    // password.
    QString newPassword() const { return newPassword_ ? newPassword_->text() : QString(); }

private:
    // The working copy the controls start from. Edits live in the widgets until result() is
    // called, so neither this copy nor the caller's options follow the typing.
    OptionSet opt_;
    QTabWidget *pages_ = nullptr;
    QLineEdit *newPassword_ = nullptr;
    // Section bit and tab index of each page, in the order the pages were added; showSection
    // searches it from the front.
    std::vector<std::pair<uint32_t, int>> sections_;
    // The write-back steps, one or more for most pages. They hold plain pointers to widgets owned
    // by this dialog, so they must not be copied out and run after it is gone.
    std::vector<std::function<void(OptionSet &)>> appliers_;
};

// Runs a modal dialog and gives back whether it was accepted.
bool runModal(QDialog &d) { return d.exec() == QDialog::Accepted; }

} // namespace

bool dialogsAvailable()
{
    // The cast gives null when there is no application object and also when it is a console or
    // plain GUI application, neither of which can show widgets. The thread test comes second
    // because it needs the object.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// Tries wnd first, then the registered window, then the active one. The result may be null when no
// window is active, and the dialog then opens without a parent.
QWidget *dialogParent(void *wnd)
{
    int64_t registered = 0;
    {
        // The engine's mutex is held just for the lookup. The value is copied out and the lock
        // released before any Qt call is made.
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        const auto it = e.values.find(QVE_ENGINE_APP_WINDOW);
        if (it != e.values.end()) registered = it->second;
    }
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (void *want : {wnd, reinterpret_cast<void *>(intptr_t(registered))}) {
        if (!want) continue;
        // A handle can be either the address of a QWidget or a native window id, so both readings
        // are compared. internalWinId() is used because winId() would create a native window for a
        // widget that has none.
        for (QWidget *w : tops)
            if (static_cast<void *>(w) == want ||
                (w->internalWinId() && reinterpret_cast<void *>(w->internalWinId()) == want))
                return w;
    }
    return QApplication::activeWindow();
}

QString dialogLockPath() { return optionsFolder() + QStringLiteral("/dialogs.lock"); }

DialogLock::DialogLock()
{
    // O_CREAT makes the file but not its folder, so the folder has to exist first.
    QDir().mkpath(optionsFolder());
    // O_CLOEXEC matters for the lock itself: a flock belongs to the open file, so a child program
    // that inherited the descriptor would keep it held after the dialog closed. O_NOFOLLOW refuses
    // a symbolic link in place of the file. If opening fails, fd_ stays negative and the dialog
    // runs without the lock.
    fd_ = ::open(QFile::encodeName(dialogLockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Another dialog holding it already tells a starting program the same.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
}

DialogLock::~DialogLock()
{
    // The file itself is left in place. What a reader has to test is the lock, not whether the
    // file exists.
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

int optionsDialog(QWidget *parent, OptionSet &opt, uint32_t section)
{
    // Declared before the dialog and so destroyed after it, which keeps the lock held for as long
    // as the dialog exists.
    DialogLock lock;
    OptionsDialog d(parent, opt);
    d.showSection(section);
    // Cancelling returns before anything is read back, so opt is untouched.
    if (!runModal(d)) return 0;
    OptionSet changed = d.result();
    const QString pw = d.newPassword();
    // Comes after result(), so that the new password goes into the set that is about to replace
    // the caller's options.
    if (!pw.isEmpty()) storeProxyPassword(changed, fromQ(pw).c_str());
    opt = std::move(changed);
    return 1;
}

// Edits a smaller part of the options than optionsDialog, but with ids the user can add, change or
// clear. Since an id may be renamed, the message settings are rebuilt from the table on acceptance
// instead of being adjusted in place.
int configurationEditor(QWidget *parent, OptionSet &opt)
{
    DialogLock lock;
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TConfigurationEditorForm"));
    d.setWindowTitle(QStringLiteral("Configuration Editor"));
    auto *layout = new QVBoxLayout(&d);
    const auto file = opt.texts.find(QVE_CFG_CONFIG_FILE);
    layout->addWidget(
        new QLabel(QStringLiteral("Configuration file: ") +
                   (file == opt.texts.end() || file->second.empty() ? QStringLiteral("(none)") : toQ(file->second))));
    // Message settings: one row per message id; a row left on Default and
    // Enabled drops the id's own setting.
    std::set<int64_t> ids(opt.disabledIds);
    for (const auto &[id, type] : opt.typeOverride)
        ids.insert(id);
    auto *table = new QTableWidget(int(ids.size()), 3, &d);
    table->setObjectName(QStringLiteral("MessageSettingsTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Message ID"), QStringLiteral("Type"), QStringLiteral("Enabled")});
    // Fills one row for both stored ids and new ones. An id of 0 marks a new row and gives an
    // empty cell, not the digit 0. The lambda captures just the table pointer, so the button's
    // handler below can keep its own copy.
    auto fillRow = [table](int row, int64_t id, int type, bool enabled) {
        table->setItem(row, 0, new QTableWidgetItem(id ? QString::number(id) : QString()));
        auto *combo = new QComboBox;
        for (const char *n : kTypeNames)
            combo->addItem(QLatin1String(n));
        combo->setCurrentIndex(typeIndex(type));
        table->setCellWidget(row, 1, combo);
        auto *on = new QCheckBox;
        on->setChecked(enabled);
        table->setCellWidget(row, 2, on);
    };
    int row = 0;
    for (const int64_t id : ids) {
        const auto o = opt.typeOverride.find(id);
        fillRow(row++, id, o == opt.typeOverride.end() ? QVE_MSG_DEFAULT : o->second, !opt.disabledIds.count(id));
    }
    layout->addWidget(table);
    auto *add = new QPushButton(QStringLiteral("&Add Message ID"), &d);
    add->setObjectName(QStringLiteral("AddMessageIdBtn"));
    QObject::connect(add, &QPushButton::clicked, table, [table, fillRow] {
        const int r = table->rowCount();
        table->insertRow(r);
        fillRow(r, 0, QVE_MSG_DEFAULT, true);
    });
    layout->addWidget(add);
    layout->addWidget(new QLabel(QStringLiteral("Numbered flags that are on (1007), separated by commas:")));
    QStringList numbers;
    for (const int64_t n : opt.numberedFlags)
        numbers << QString::number(n);
    auto *flags = new QLineEdit(numbers.join(QStringLiteral(", ")), &d);
    flags->setObjectName(QStringLiteral("NumberedFlags"));
    layout->addWidget(flags);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    if (!runModal(d)) return 0;

    // The copy carries over what this dialog does not show. The three containers it does show are
    // cleared and refilled, and opt is replaced in one step at the end.
    OptionSet out = opt;
    out.typeOverride.clear();
    out.disabledIds.clear();
    for (int r = 0; r < table->rowCount(); ++r) {
        bool ok = false;
        const int64_t id = table->item(r, 0) ? table->item(r, 0)->text().trimmed().toLongLong(&ok) : 0;
        // An empty cell or one that is not a whole number leaves ok false, so the row is skipped.
        // Clearing an id is thus a way to drop its settings.
        if (!ok) continue;
        const int type = typeOfIndex(static_cast<QComboBox *>(table->cellWidget(r, 1))->currentIndex());
        // The same id may stand in two rows, and their effects add up: 13000 as Error and enabled,
        // followed by 13000 as Default and disabled, ends as an Error that is disabled. Of two
        // types other than Default, the lower row wins.
        if (type != QVE_MSG_DEFAULT) out.typeOverride[id] = type;
        if (!static_cast<QCheckBox *>(table->cellWidget(r, 2))->isChecked()) out.disabledIds.insert(id);
    }
    out.numberedFlags.clear();
    for (const QString &part : flags->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = part.trimmed().toLongLong(&ok);
        // Parts that are not positive whole numbers are passed over without a message: "3, x, -2,
        // 8" gives 3 and 8. An empty field turns all numbered flags off.
        if (ok && n > 0) out.numberedFlags.insert(n);
    }
    opt = std::move(out);
    return 1;
}

QString chooseConfigurationToLoad(QWidget *parent, const QString &current)
{
    // Held until the chooser has returned its path, as for the dialogs that edit options in place.
    DialogLock lock;
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Load Configuration"), current,
                                        QStringLiteral("Configuration files (*.json);;All files (*)"));
}

QString chooseConfigurationToSave(QWidget *parent, const QString &current)
{
    DialogLock lock;
    // Qt's save chooser asks by itself before an existing file is picked, so the caller gets a
    // path the user has already confirmed.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Configuration As"), current,
                                        QStringLiteral("Configuration files (*.json);;All files (*)"));
}

bool askYesNo(QWidget *parent, const QString &caption, const QString &text)
{
    // No is the default button, so pressing Enter does not agree by accident. Any result other
    // than Yes, closing the box included, counts as no.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

int aboutBox(QWidget *parent)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("EngineAboutBox"));
    box.setWindowTitle(QStringLiteral("About Quorvale"));
    // One arg() call fills both places marked %1, so the two lines show the same version.
    box.setText(QStringLiteral("Quorvale 2021 (v%1)\nValidator engine %1").arg(QLatin1String(kEngineVersionText)));
    // The three versions are asked of the loaded libraries at run time, so they describe what is
    // in use on this machine and not what the engine was built against.
    box.setInformativeText(QStringLiteral("HTML Tidy %1\nlibcurl %2\nQt %3")
                               .arg(QLatin1String(tidyLibraryVersion()),
                                    QLatin1String(curl_version_info(CURLVERSION_NOW)->version),
                                    QLatin1String(qVersion())));
    QPushButton *update = box.addButton(QStringLiteral("Check for Updates"), QMessageBox::ActionRole);
    update->setObjectName(QStringLiteral("CheckForUpdatesBtn"));
    box.addButton(QMessageBox::Close);
    // Wide enough that the window manager shows the whole title.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // Needs the title set above. A title 120 pixels wide gives 2 * 120 + 200 = 440 pixels; the
        // extra is room for the frame's buttons and a title font wider than the box's own.
        const int room = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 2 + 200;
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
    // The box merely reports the wish; the update check itself is left to the caller. Closing it
    // any other way gives 0.
    return box.clickedButton() == update ? 1 : 0;
}

void quickHelpBox(QWidget *parent)
{
    QMessageBox::information(
        parent, QStringLiteral("Message Options"),
        QStringLiteral("Each message can be switched off from the results' popup menu, by its message ID or by its "
                       "text, and given another type.\n\nThe 'Message IDs' page of the Validator Engine Options lists "
                       "every message with settings of its own: there a disabled message is enabled again."));
}

void flagHelpBox(QWidget *parent, int64_t flag, const u16 &description)
{
    QMessageBox::information(parent, QStringLiteral("Flag %1").arg(flag),
                             description.empty() ? QStringLiteral("No description is available for flag %1.").arg(flag)
                                                 : toQ(description));
}

// Takes no DialogLock, since opt is read and not changed. On entry profile names the entry to
// preselect, and it is overwritten only when the function returns true.
bool offerTidyProfile(QWidget *parent, const OptionSet &opt, u16 &profile)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TidyProfileDialog"));
    d.setWindowTitle(QStringLiteral("Pretty Print/Fix"));
    auto *layout = new QFormLayout(&d);
    auto *combo = new QComboBox(&d);
    combo->setObjectName(QStringLiteral("ProfileCombo"));
    for (const TidyProfileEntry &p : currentTidyProfiles(opt))
        combo->addItem(toQ(p.name), toQ(p.hint));
    combo->setCurrentText(toQ(profile));
    layout->addRow(QStringLiteral("&Profile:"), combo);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addRow(buttons);
    // An empty profile list leaves the index at -1, so even OK returns false and the caller is
    // never given an empty name.
    if (!runModal(d) || combo->currentIndex() < 0) return false;
    profile = fromQ(combo->currentText());
    return true;
}

} // namespace qve
