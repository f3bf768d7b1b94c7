#pragma once
// The dialog that chooses the encoding of a document to open or save (Shift
// with most Open and Save commands), and for saving whether a byte-order mark
// ("encoding signature") is written.  The list holds every code page the
// program can write, with "Unicode (autodetect)" first when opening.  In save
// mode, given the document's text, it tells how many characters the selected
// encoding cannot hold and where the first is; a large text is checked off
// the UI thread and only the answer for the current selection is shown.
#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// One row of the encoding list: code page and description; group parts the list.
struct KyEncodingName {
    int32_t codePage;
    const char16_t *description;
    int group;
};
// The descriptions of every listed code page, in list order.
const std::vector<KyEncodingName> &KyEncodingNames();

class TFileEncodingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MODE_OPEN = 0, MODE_SAVE = 1;
    static constexpr int32_t CP_AUTODETECT = -1;
    static constexpr int32_t CP_SEPARATOR = -2;
    // Texts up to this many units are checked at once; longer ones on a worker.
    static constexpr qsizetype kSyncCheckLimit = 65536;

    explicit TFileEncodingDlg(QWidget *parent = nullptr);
    ~TFileEncodingDlg() override;

    bool ExecuteOpen(QFileDialog *openDialog, QString &path, int32_t &codePage, bool &autodetect);
    // text, when given, is the document's text for the check of what the encoding can hold.
    bool ExecuteSave(QFileDialog *saveDialog, int32_t &codePage, bool &signature, const QString *text = nullptr);

    void FormCreate(int mode);
    void FillEncodings();
    void SelectCodePage(int32_t codePage);
    void SetPreambleEnable();
    void KyUpdate();
    void btnBrowseClick();
    void cbEncodingsChange();
    // The user chose an entry (not a selection made by the program).
    void encodingPicked();
    // The code page of the selected entry; CP_AUTODETECT when none.
    int32_t selectedCodePage() const;

    QLineEdit *edPath = nullptr;
    QPushButton *btnBrowse = nullptr;
    QComboBox *cbEncodings = nullptr;
    QCheckBox *cbPreamble = nullptr;
    QLabel *lblUnconvertible = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    std::vector<int32_t> codePages; // one per list entry
    int mode = MODE_OPEN;
    QFileDialog *openDialog = nullptr;
    QFileDialog *saveDialog = nullptr;

    // The mode the list was last filled for, shared by every instance.
    static int lastFillMode;
    // The text of an unconvertible-character answer (empty when all fit).
    static QString unconvertibleText(uint64_t count, int64_t line, int64_t column, uint32_t codePoint);

signals:
    // A worker's answer reached the dialog (tests wait for it).
    void unconvertibleChecked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkUnconvertible();
    QString m_text;
    bool m_hasText = false;
    uint64_t m_checkGeneration = 0;
};

// Edits one row of the syntax-scheme table: its extensions, delimiters and
// the highlighting switch.  The row is not owned.
class parserclass;
class QLineEdit;
class TEditParserForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditParserForm(QWidget *parent = nullptr);
    void init(parserclass *row);
    void OKBtnClick();

    parserclass *row = nullptr;
    QLineEdit *FileExtEdit = nullptr;
    QLineEdit *DelimitersEdit = nullptr;
    QCheckBox *EnableParserCheckBox = nullptr;
    QCheckBox *LiveSpellCheckBox = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // The width the user gave the form in this run; 0 until then.
    static int rememberedWidth;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
