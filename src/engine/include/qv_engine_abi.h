// The validation engine's binary interface: the 60 exported call shapes, the
// engine variable record and the property ids.  Shared by the engine library
// (zuzirerovoraV210-x64.so) and the program's binding, which looks every
// export up by name.
//
// Conventions: handles and values are int64_t, status results int32_t; a
// negative result means failure.  Texts are NUL-terminated UTF-16.  Texts the
// engine returns belong to the engine and stay valid on the calling thread
// until the next call of the same export on that thread.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t QVEHandle;

// Engine variable record filled by QVLGetEngineVar_BatchWizard (32 bytes).
typedef struct QVEngineVar {
    int32_t kind; // 0 or 1 none, 2 text, 3 integer, 4 float
    int32_t reserved0;
    const char16_t *text; // kind 2; engine-owned
    int64_t reserved1;
    int32_t intValue; // kind 3
    float floatValue; // kind 4
} QVEngineVar;

#ifdef __cplusplus
static_assert(sizeof(QVEngineVar) == 32, "engine variable record is 32 bytes");
static_assert(offsetof(QVEngineVar, text) == 8, "text at 8");
static_assert(offsetof(QVEngineVar, intValue) == 24, "integer at 24");
static_assert(offsetof(QVEngineVar, floatValue) == 28, "float at 28");
#endif

// Every export: X(name, return type, parameter list), in binding order.
#define QV_ENGINE_EXPORTS(X)                                                                        \
    X(PMQFreeHandle, int32_t, (int64_t h, uint32_t flags))                                          \
    X(PMQFreeObject, void, (void *object))                                                          \
    X(PMQHandle, int32_t, (int64_t h, int32_t id))                                                  \
    X(PMQDisplayHelpW, int32_t, (void *wnd, int32_t command, const char16_t *text, uint32_t flags)) \
    X(PMQDisplayMessage, int32_t, (void *wnd, int32_t id, int32_t i))                               \
    X(PMQDisplayHelp, int32_t, (void *wnd, int32_t command, int32_t i, uint32_t flags))             \
    X(PMQGetCookies, void *, (const char16_t *url))                                                 \
    X(PMQGetFlag, int32_t, (int64_t h, int32_t id, uint32_t mask))                                  \
    X(PMQGetFlag2, int32_t, (int32_t id, uint32_t mask))                                            \
    X(PMQGetInteger4W, int64_t, (int64_t h, int32_t id, const char16_t *text, int64_t i))           \
    X(PMQGetInteger4EZW, int64_t, (int64_t h, int32_t id, const char16_t *name))                    \
    X(PMQGetInteger5W, int32_t, (int32_t id, const char16_t *url, int64_t *out))                    \
    X(PMQGetInteger5EZW, int64_t, (int32_t id, const char16_t *text))                               \
    X(PMQGetInteger, int32_t, (int64_t h, int32_t id, int64_t * out))                               \
    X(PMQGetIntegerEZ, int64_t, (int64_t h, int32_t id))                                            \
    X(PMQGetInteger2, int32_t, (int64_t h, int32_t id, int64_t i, int64_t * out))                   \
    X(PMQGetInteger2EZ, int64_t, (int64_t h, int32_t id, int64_t i))                                \
    X(PMQGetInteger3, int32_t, (int32_t id, int64_t * out))                                         \
    X(PMQGetInteger3EZ, int64_t, (int32_t id))                                                      \
    X(PMQGetInteger6, int32_t, (int32_t id, int64_t i, int64_t * out))                              \
    X(PMQGetInteger6EZ, int64_t, (int32_t id, int64_t i))                                           \
    X(PMQGetInteger7, int32_t, (int64_t h, int32_t id, int64_t array, int64_t i, int64_t * out))    \
    X(PMQGetInteger7EZ, int64_t, (int64_t h, int32_t id, int64_t array, int64_t i))                 \
    X(PMQGetNewHandle, int64_t, (int32_t kind))                                                     \
    X(PMQGetNumberOfHandles, int64_t, (void))                                                       \
    X(PMQGetStringW, const char16_t *, (int64_t h, int32_t id))                                     \
    X(PMQGetString2W, const char16_t *, (int64_t h, int32_t id, int64_t i))                         \
    X(PMQGetString3W, const char16_t *, (int32_t id))                                               \
    X(PMQGetString4W, const char16_t *, (int64_t h, int32_t id, int64_t array, int64_t i))          \
    X(PMQGetString5W, const char16_t *, (int32_t id, const char16_t *url))                          \
    X(PMQGetString6W, const char16_t *, (int32_t id, int64_t i))                                    \
    X(PMQGetString8W, const char16_t *, (int64_t h, int32_t id, const char16_t *text))              \
    X(PMQGetString9W, const char16_t *, (int64_t h, int32_t id, const char16_t *text, int64_t i))   \
    X(PMQHTMLConfiguration, int32_t, (void *wnd, int64_t cfg, uint32_t flags))                      \
    X(PMQOpenConfigurationEditor, int32_t, (void *wnd, int64_t cfg, uint32_t flags))                \
    X(PMQOpenValidatorOptions, int32_t, (void *wnd, int64_t cfg, uint32_t flags))                   \
    X(PMQReadFromRegistry, int32_t, (int64_t cfg, uint32_t flags))                                  \
    X(PMQRunJob, int64_t, (void *wnd, int64_t cfg, int64_t job, uint32_t flags))                    \
    X(PMQSetCookie, int32_t, (const char16_t *cookie, const char16_t *url))                         \
    X(PMQSetFlag, int32_t, (int64_t h, int32_t id, uint32_t mask, int32_t set))                     \
    X(PMQSetFlag2, int32_t, (int32_t id, uint32_t mask, int32_t set))                               \
    X(PMQSetFlag6, int32_t, (int32_t id, int64_t entry, uint32_t mask, int32_t set))                \
    X(PMQSetInteger, int32_t, (int64_t h, int32_t id, int64_t value))                               \
    X(PMQSetInteger2, int32_t, (int64_t h, int32_t id, int64_t i, int64_t value))                   \
    X(PMQSetInteger3, int32_t, (int32_t id, int64_t value))                                         \
    X(PMQSetInteger4W, int32_t, (int64_t h, int32_t id, const char16_t *text, int64_t value))       \
    X(PMQSetInteger6, int32_t, (int32_t id, int64_t i, int64_t value))                              \
    X(PMQSetPointer, int32_t, (int32_t id, void *function))                                         \
    X(PMQSetStringW, int32_t, (int64_t h, int32_t id, const char16_t *text))                        \
    X(PMQSetString2W, int32_t, (int64_t h, int32_t id, int64_t i, const char16_t *text))            \
    X(PMQSetString3W, int32_t, (int32_t id, const char16_t *text))                                  \
    X(PMQSetString7W, int32_t, (int32_t id, int64_t entry, const char16_t *text))                   \
    X(PMQSetString8W, int32_t, (int64_t h, int32_t id, const char16_t *key, const char16_t *text))  \
    X(PMQSpellCheck, int32_t, (int32_t id, const char *text))                                       \
    X(PMQSpellCheck2, int32_t, (int32_t id, const char *text, int64_t i))                           \
    X(PMQSpellCheckW, int32_t, (int32_t id))                                                        \
    X(PMQSpellCheck2W, int32_t, (int32_t id, const char16_t *text, int64_t i))                      \
    X(PMQSpellCheck3W, int32_t, (int32_t id, const char16_t *text, const char16_t *text2))          \
    X(PMQWriteToRegistry, int32_t, (void *wnd, int64_t cfg, uint32_t flags))                        \
    X(QVLGetEngineVar_BatchWizard, void, (int64_t h, const char16_t *name, QVEngineVar *out))

// The program's command callback (PMQSetPointer id 30004): the engine's link
// checker hands its progress commands through it, from any thread; 0 when the
// command was queued, -1 when the program no longer takes commands.
typedef int32_t (*QVECommandCallback)(const char16_t *command);

// The program's help viewer (PMQSetPointer id 30005): PMQDisplayHelpW with
// request 35002 hands it the topic's page name and the caller's window, on
// the caller's thread, and returns its answer (0 shown).  Without it the
// request changes nothing.
typedef int32_t (*QVEHelpCallback)(void *wnd, const char16_t *topic);

// The program's spell-check callbacks (PMQSetPointer ids 30002 and 30003),
// called on the thread that runs the job.  30002 answers a request code
// about a text; 30003 returns a text owned by the program, valid until the
// next call of it (null when there is none).
typedef int64_t (*QVESpellCallback)(const char16_t *text, uint32_t request, int64_t a, int64_t b);
typedef const char16_t *(*QVESpellListCallback)(int32_t request, int64_t index);

// Function pointer types PFN_<name>.
#define QV_ENGINE_PFN(name, ret, params) typedef ret(*PFN_##name) params;
QV_ENGINE_EXPORTS(QV_ENGINE_PFN)
#undef QV_ENGINE_PFN

#define QV_ENGINE_EXPORT_COUNT 60

// Library file names the program asks for; the platform loader maps .dll to .so.
#define QV_ENGINE_LIBRARY_NAME u"zuzirerovoraV210-x64.dll"
#define QV_ENGINE_LIBRARY_FALLBACK u"zuzirerovora-x64.dll"

// Handle kinds of PMQGetNewHandle.
enum QVEHandleKind {
    QVE_KIND_CONFIGURATION = 1,
    QVE_KIND_JOB = 2,
    QVE_KIND_BATCH_CONFIGURATION = 0x21,
};

// PMQRunJob failures that the engine has already reported.
enum QVERunFailure { QVE_RUN_REPORTED_10 = -10, QVE_RUN_REPORTED_20 = -20 };

// Job types (QVE_JOB_TYPE).
enum QVEJobType {
    QVE_TOOL_LOWERCASE = 1,
    QVE_TOOL_UPPERCASE = 2,
    QVE_TOOL_STRIP = 3,
    QVE_TOOL_TEMPLATE = 4,
    QVE_TOOL_CONVERT = 5,
    QVE_JOB_HTML = 6,
    QVE_JOB_LINKCHECK_RUN = 7,
    QVE_JOB_LINKS_ONLY = 8,
    QVE_JOB_SPELLING = 9,
    QVE_JOB_CSS = 10,
    QVE_TOOL_QUOTE = 11,
    QVE_TOOL_TIDY = 12,
    QVE_TOOL_TIDY2 = 13,
    QVE_JOB_JAVASCRIPT = 14,
    QVE_TOOL_SAVE = 16,
    QVE_JOB_JSON = 19,
    QVE_JOB_TEXT = 20,
};

// Message types (QVE_MSG_TYPE, names by QVE_NAME_MESSAGE_TYPE).
enum QVEMessageType {
    QVE_MSG_ERROR = 1,
    QVE_MSG_WARNING = 2,
    QVE_MSG_COMMENT = 3,
    QVE_MSG_MESSAGE = 4,
    QVE_MSG_DEFAULT = 5, // message type override: none
};

// Message flag word bits (QVE_MSG_FLAGS).
// Bits of single flag words.
enum QVEFlagBits {
    QVE_TIDY_MESSAGES = 0x1,  // QVE_CFG_FLAGS_TIDY: HTML messages from the tidy checker
    QVE_CSS_CHECKING = 0x1,   // QVE_CFG_FLAGS_CSS
    QVE_PHP_CHECKING = 0x1,   // QVE_CFG_FLAGS_PHP
    QVE_TOOL_FAILED = 0x2,    // QVE_RES_TOOL_ERROR
    QVE_MODE_LINKCHECK = 0x1, // QVE_CFG_MODE_FLAGS: the link-check-only mode exists
};

// Bits of the configuration flag words (PMQGetFlag/PMQSetFlag), by word.
enum QVEConfigBits {
    QVE_CFG1001_EXTENDED_MESSAGES = 0x200,
    QVE_CFG1003_WAIT_BETWEEN_DROPS = 0x1,
    QVE_CFG1004_OFFLINE = 0x20000, // link checks and fetches stay off the network
    QVE_CFG1006_LOGGING = 0x8,
    QVE_ACCESSIBILITY_CHECKS = 0x100000, // QVE_CFG_FLAGS_ACCESSIBILITY
    QVE_OUTSIDE_CHECKER = 0x1,           // QVE_CFG_FLAGS_1030, _1037 (JSLint), _1042 (JSHint), where installed
    // Read only, of the same three words: 1 when that checker is installed here.
    QVE_OUTSIDE_CHECKER_FOUND = 0x40000000,
    QVE_CFG1032_EMBEDDED_JS = 0x10000, // scripts inside pages are checked
    QVE_CFG1033_AUTO_LINKCHECK_BAD = 0x20,
    QVE_SEO_RULES = 0x20000,         // QVE_CFG_FLAGS_SEO
    QVE_SPELL_REPEATED_WORDS = 0x20, // QVE_CFG_FLAGS_1035: a word written twice in a row is reported
    QVE_CFG1040_MOBILE_RULES = 0x10000,
    QVE_CFG1041_LINKCHECK_CLEAR = 0x1,
    QVE_CFG1041_NO_MEDIA_TYPE = 0x2,
    QVE_CFG1045_SECURITY_RULES = 0x10000,
};

// Bits of the job flag words (PMQSetFlag).
enum QVEJobBits {
    QVE_IN_GO = 0x2,          // QVE_JOB_INPUT_FLAGS
    QVE_IN_NAMED_FILE = 0x10, // the input is the file QVE_JOB_NAME names
    QVE_IN_800 = 0x800,
    QVE_IN_FILE_BY_PATH = QVE_IN_GO | QVE_IN_NAMED_FILE | QVE_IN_800,
    QVE_IN_2000 = 0x2000,
    QVE_IN_NAMED = 0x4000,
    QVE_IN_8000 = 0x8000,
    QVE_IN_10000 = 0x10000,
    QVE_IN_PROGRESS_DISPLAY = 0x20000,
    QVE_IN_40000 = 0x40000,
    QVE_IN_80000 = 0x80000,
    QVE_IN_UNICODE = 0x800000,
    QVE_IN_40000000 = 0x40000000,
    QVE_RUN_20 = 0x20,              // QVE_JOB_RUN_FLAGS
    QVE_RUN_LINE_CHAR = 0x40,       // QVE_JOB_RUN_FLAGS
    QVE_RUN_COMBINE = 0x80,         // QVE_JOB_RUN_FLAGS: identical messages combined
    QVE_RUN_SELECTION_ONLY = 0x200, // QVE_JOB_RUN_FLAGS
    QVE_BUFFER_FROM_WEB = 0x100,    // QVE_JOB_BUFFER_FLAGS
};

// Bits of the result flag words (PMQGetFlag).
enum QVEResultBits {
    QVE_TOOL_NO_OUTPUT = 0x1,     // QVE_RES_TOOL_FLAGS
    QVE_TOOL_UNCHANGED = 0x10,    // QVE_RES_TOOL_FLAGS
    QVE_RES_OFFER_PHP_TIP = 0x20, // QVE_RES_FLAGS: no php program to check PHP code
};

// Bits of the engine-wide flag words (PMQGetFlag2/PMQSetFlag2) and the link-queue entries.
enum QVEEngineBits {
    QVE_STATE_STOP = 0x1, // QVE_ENGINE_STATE: stop link checks, or exit
    QVE_STATE_LOADED = 0x8,
    QVE_STATE_STOP_AT_EXIT = 0x40,
    QVE_STATE_LINK_CACHE_CLEARED = 0x200,
    QVE_STATE2_JUST_UPDATED = 0x1, // QVE_ENGINE_STATE_26002
    QVE_QUEUE_HOLD = 0x800,        // QVE_QUEUE_FLAGS: the entry waits until released
    QVE_QUEUE_HOST_ONLY = 0x2000000,
};

enum QVEMessageFlags { QVE_MSGF_CSS = 0x1, QVE_MSGF_ACCESSIBILITY = 0x2 };

// Link flag word bits of the "links_flags" array.
enum QVELinkFlags {
    QVE_LINK_STATUS_IN_RESULT = 0x1,
    QVE_LINK_LITERAL = 0x20,
    QVE_LINK_JAVASCRIPT = 0x40,
    QVE_LINK_CSS = 0x80,
    QVE_LINK_NO_ABSOLUTE = 0x100,
    QVE_LINK_IMAGE = 0x200,
    QVE_LINK_AUDIO = 0x800,
    QVE_LINK_VIDEO = 0x1000,
    QVE_LINK_XML = 0x2000,
    QVE_LINK_PNG = 0x4000,
    QVE_LINK_FONT = 0x8000,
    QVE_LINK_JSON = 0x10000,
    QVE_LINK_NOFOLLOW = 0x20000,
    QVE_LINK_REFRESH = 0x40000,      // the address of <meta http-equiv="refresh" content="N; url=...">
    QVE_LINK_FORM_SUBMIT = 0x80000,  // where a form is sent: action of form, formaction of button and input
    QVE_LINK_SRCSET = 0x100000,      // one candidate of the srcset of img or source (with QVE_LINK_IMAGE)
    QVE_LINK_IN_TEMPLATE = 0x200000, // inside <template>: fetched only once a script puts it in the page
};

// Property ids.
enum QVEPropertyId {
    // configuration flag words (PMQGetFlag/PMQSetFlag); mask 0 reads the whole word
    QVE_CFG_FLAGS_FIRST = 1001,
    QVE_CFG_FLAGS_1001 = 1001,          // 0x200 extended messages, 0x8000000 source viewer option
    QVE_CFG_FLAGS_1003 = 1003,          // 0x1 wait between dropped files
    QVE_CFG_FLAGS_1004 = 1004,          // 0x20000 offline mode
    QVE_CFG_FLAGS_1006 = 1006,          // 0x8 logging
    QVE_CFG_FLAG_SET = 1007,            // numbered flags: the mask argument is the flag number
    QVE_CFG_FLAGS_ACCESSIBILITY = 1021, // 0x100000 accessibility checks
    QVE_CFG_FLAGS_CSS = 1022,           // 0x1
    QVE_CFG_FLAGS_TIDY = 1029,          // 0x1 HTML messages from the tidy checker
    QVE_CFG_FLAGS_1030 = 1030,
    QVE_CFG_FLAGS_PHP = 1031,
    QVE_CFG_FLAGS_1032 = 1032,
    QVE_CFG_FLAGS_1033 = 1033,
    QVE_CFG_FLAGS_SEO = 1034,
    QVE_CFG_FLAGS_1035 = 1035,
    QVE_CFG_FLAGS_1037 = 1037,
    QVE_CFG_FLAGS_1040 = 1040,
    QVE_CFG_FLAGS_1041 = 1041,
    QVE_CFG_FLAGS_1042 = 1042,
    QVE_CFG_FLAGS_1045 = 1045,
    QVE_CFG_FLAGS_LAST = 1045,

    // job flag words (PMQSetFlag)
    QVE_JOB_INPUT_FLAGS = 2000, // 0x2/0x10/0x800 file named by path
    QVE_JOB_FLAGS_2001 = 2001,
    QVE_JOB_RUN_FLAGS = 2002, // 0x80 combine identical messages, 0x200 selection only
    QVE_JOB_BUFFER_FLAGS = 2003,

    // result flag words (PMQGetFlag)
    QVE_RES_TOOL_FLAGS = 3000, // 0x1 no output, 0x10 unchanged
    QVE_RES_TOOL_ERROR = 3001, // 0x2 the tool failed
    QVE_RES_FLAGS = 3002,

    // configuration or result numbers
    QVE_CFG_PROXY = 4003,
    QVE_CFG_LINKCHECK_THREADS = 4004,
    QVE_CFG_MODE_COUNT = 4005,
    QVE_CFG_MODE_FLAGS = 4006, // 0x1 the link-check-only mode exists
    QVE_CFG_ACCESSIBILITY_LEVEL = 4007,
    QVE_CFG_MESSAGE_ID_STATE = 4008,
    QVE_CFG_VALUES_FIRST = 4003,
    QVE_CFG_LINKCHECK_4016 = 4016,
    QVE_CFG_FAST_MS = 4017,
    QVE_CFG_SLOW_MS = 4018,
    QVE_CFG_VALUES_LAST = 4018,

    // job settings
    QVE_JOB_INPUT_KIND = 5000, // 1 the file named by QVE_JOB_NAME, 2 lines
    QVE_JOB_TYPE = 5001,
    QVE_JOB_INPUT_RESET = 5003,
    QVE_JOB_SUBTYPE = 5004,
    QVE_JOB_SOURCE_CODEPAGE = 5008,
    QVE_JOB_TRIM = 5009,
    QVE_JOB_EOL_TYPE = 5011,
    QVE_JOB_BOM_FLAGS = 5013,
    QVE_JOB_FIRST_LINE = 5014,

    // result counts
    QVE_RES_ERRORS = 6000,
    QVE_RES_WARNINGS = 6001,
    QVE_RES_OUTPUT_LINES = 6002,
    QVE_RES_MESSAGES = 6003,
    QVE_RES_STRUCTURE_LINES = 6004,
    QVE_RES_BUILD_TAG_ROWS = 6005,
    QVE_RES_TAG_ROWS = 6006,
    QVE_RES_INFO_MESSAGES = 6007,
    QVE_RES_COMMENTS = 6008,
    QVE_RES_MESSAGE_COUNT = 6009,
    QVE_RES_HIDDEN_BY_MODE = 6010,  // messages the job's validation mode left out (warnings and others)
    QVE_RES_HIDDEN_WARNINGS = 6011, // the warnings among them
    QVE_RES_MISSPELLINGS = 6020,
    QVE_RES_TRIM = 6021,
    QVE_RES_OUTPUT_CODEPAGE = 6023,
    QVE_RES_OUTPUT_BOM = 6024,

    // configuration texts
    QVE_CFG_CONFIG_FILE = 7000,
    QVE_CFG_TEXT_7001 = 7001,
    QVE_CFG_PROXY_7002 = 7002,
    QVE_CFG_PROXY_7003 = 7003,
    QVE_CFG_PROXY_7006 = 7006,
    QVE_CFG_PROXY_7007 = 7007,
    QVE_CFG_LOG_FILE = 7008,
    QVE_CFG_LINKCHECK_FILE = 7073,
    QVE_CFG_TIDY_PROFILES_FILE = 7080,
    QVE_CFG_MESSAGE_ID_FILE = 7090,
    QVE_CFG_NAME = 7091, // "PMQEditor", "PMQBatchWizard"
    QVE_CFG_TIDY_PROFILE = 7092,
    QVE_CFG_IMPORT_FILE = 7114,
    QVE_CFG_OPTIONS_FILE = 7115, // kind 0x21 handles
    QVE_CFG_TEXTS_FIRST = 7000,
    QVE_CFG_TEXTS_LAST = 7115,

    // job texts
    QVE_JOB_NAME = 8000,
    QVE_JOB_LINE = 8002,
    QVE_JOB_ADDRESS = 8004,
    QVE_JOB_CHARSET = 8006,
    QVE_JOB_ERROR_TEXT = 8007,
    QVE_JOB_CONTENT_TYPE = 8008,
    QVE_JOB_RESPONSE_HEADER = 8009,

    // result texts
    QVE_RES_BASE_ADDRESS = 9004,
    QVE_RES_NOTE = 9005,
    QVE_RES_ABSOLUTE_EXPLANATION = 9006,

    // per-item texts (PMQGetString2W)
    QVE_JOB_INPUT_LINE = 10000,
    QVE_CFG_MODE_NAME = 11000,
    QVE_CFG_TIDY_PROFILE_NAME = 11002,
    QVE_CFG_TIDY_PROFILE_HINT = 11003,
    QVE_CFG_FLAG_DESCRIPTION = 11004, // the index is the numbered flag
    QVE_RES_OUTPUT_LINE = 12000,
    QVE_MSG_TEXT = 12001,
    QVE_RES_STRUCTURE_LINE = 12002,
    QVE_RES_TAG_NAME = 12003,
    QVE_MSG_CATEGORY = 12004,
    QVE_RES_XML_LINE = 12005,
    QVE_MSG_EXTRA_TEXT = 12006,
    QVE_RES_CSV_LINE = 12007,
    QVE_MSG_KEY = 12008,

    // per-item numbers (PMQGetInteger2EZ/PMQSetInteger2); messages count from 1
    QVE_CFG_MESSAGE_TYPE_OVERRIDE = 13000,
    QVE_CFG_MESSAGE_ENABLED = 13001,
    QVE_MSG_TYPE = 15000,
    QVE_MSG_LINE = 15001,
    QVE_MSG_COLUMN = 15002,
    QVE_MSG_LENGTH = 15003,
    QVE_MSG_FLAG_NUMBER1 = 15005,
    QVE_RES_TAG_START = 15006,
    QVE_RES_TAG_END = 15007,
    QVE_RES_ARRAY_LENGTH = 15008,
    QVE_RES_TAG_USED = 15009,
    QVE_RES_STRUCTURE_SOURCE_LINE = 15010,
    QVE_RES_STRUCTURE_SOURCE_COLUMN = 15011,
    QVE_MSG_FLAGS = 15013,
    QVE_MSG_FLAG_NUMBER2 = 15014,
    QVE_MSG_ID = 15015,
    QVE_RES_QUOTED = 15016,
    QVE_MSG_CAN_DISABLE = 15017,
    QVE_MSG_REPEATS = 15018,

    // engine-wide numbers
    QVE_ENGINE_VERSION = 16000,
    QVE_ENGINE_LINKS = 16001, // get: links in the current run; set 0: clear the link cache
    QVE_ENGINE_LINKCHECKS_RUNNING = 16002,
    QVE_ENGINE_16003 = 16003,
    QVE_ENGINE_16006 = 16006,
    QVE_ENGINE_APP_WINDOW = 16008,
    QVE_ENGINE_16010 = 16010,
    QVE_ENGINE_SECURE_REQUESTS = 16011,
    QVE_ENGINE_LINKS_CHECKED = 16012,
    QVE_ENGINE_CALLER_CODE = 16025,
    QVE_ENGINE_QUICK_CHECK_RAN = 16026,
    QVE_ENGINE_LAST_FULL_CHECK_DAY = 16027,
    QVE_ENGINE_16031 = 16031,

    // engine-wide texts
    QVE_ENGINE_VERSION_TEXT = 17000,
    QVE_ENGINE_PROGRAM_VERSION = 17006,
    QVE_ENGINE_QUEUE_LINK = 17009,
    QVE_ENGINE_QUEUE_HOST = 17018,

    // named result arrays
    QVE_RES_ARRAY_TEXT = 20000,
    QVE_CFG_ELEMENT_HAS_END_TAG = 21003, // non-zero when the element takes an end tag
    QVE_CFG_MESSAGE_TEXT_ENABLED = 21004,
    QVE_CFG_CSS_PROPERTY_KNOWN = 21006,
    QVE_CFG_ELEMENT_KNOWN = 21007,
    QVE_CFG_MEDIA_FEATURE_KNOWN = 21008, // a name before a colon that is no property: a media feature
    QVE_CFG_CSS_FUNCTION_KNOWN = 21010,
    QVE_CFG_MODE_BY_NAME = 21011,
    QVE_RES_ARRAY_INDEX = 23000,

    // link cache and media-type tests
    QVE_CACHE_STATUS_TEXT = 24000,
    QVE_CACHE_COMMENT = 24001,
    QVE_CACHE_CONTENT_TYPE = 24004,
    QVE_LOOKUP_MAPPED_ADDRESS = 24006,     // the address a local path is served at (the path itself unmapped)
    QVE_LOOKUP_CSS_PROPERTY = 24008,       // "syntax; initial value: ..." of a CSS property
    QVE_LOOKUP_ELEMENT = 24009,            // one-line description of an HTML element
    QVE_LOOKUP_SITE_ROOT = 24010,          // the local site root of a path; null unmapped
    QVE_LOOKUP_CSS_FUNCTION = 24011,       // the syntax of a CSS function
    QVE_LOOKUP_COLOR = 24012,              // "#rrggbb" of a CSS colour keyword
    QVE_LOOKUP_CSS_FUNCTION_INTRO = 24013, // inserter hint of a function, pseudo-class or pseudo-element
    QVE_LOOKUP_CSS_PROPERTY_INTRO = 24014, // inserter hint of a property
    QVE_CACHE_STATUS = 25003,
    QVE_CACHE_SIZE = 25007,
    QVE_MEDIA_JAVASCRIPT = 25009,
    QVE_MEDIA_CSS = 25010,
    QVE_CACHE_25012 = 25012,  // the final HTTP status code of a checked link, -1 none
    QVE_MEDIA_BINARY = 25013, // 1 binary content the editor does not open, 0 text
    QVE_MEDIA_IMAGE = 25014,
    QVE_MEDIA_AUDIO = 25015,
    QVE_MEDIA_VIDEO = 25016,
    QVE_CACHE_RESPONSE_MS = 25017,
    QVE_MEDIA_JSON = 25018,
    QVE_MEDIA_XML = 25019,
    QVE_MEDIA_PNG = 25020,
    QVE_MEDIA_EQUIVALENT = 25021,
    QVE_MEDIA_FONT = 25022,

    // engine-wide flag words
    QVE_ENGINE_STATE = 26000, // 0x1 stop/exit, 0x8 loaded, 0x40 stop at exit, 0x200 link cache cleared
    QVE_ENGINE_STATE_26001 = 26001,
    QVE_ENGINE_STATE_26002 = 26002,

    // names by number (PMQGetString6W)
    QVE_NAME_MESSAGE_TYPE = 27000,
    QVE_NAME_TOOL = 27002,
    QVE_NAME_MESSAGE_FLAGS = 27003,

    // link-queue entries
    QVE_QUEUE_USER = 28000,
    QVE_QUEUE_PASSWORD = 28001,
    QVE_QUEUE_AGENT = 28002,
    QVE_QUEUE_LANGUAGE = 28003,
    QVE_QUEUE_TYPE = 28004,
    QVE_QUEUE_FLAGS = 39000,

    // callbacks and requests
    QVE_CALLBACK_SPELL = 30002,
    QVE_CALLBACK_SPELL3 = 30003,
    QVE_CALLBACK_COMMAND = 30004, // QVECommandCallback: queues a program command such as "-LinkCheckMessage 50"
    QVE_CALLBACK_HELP = 30005,    // QVEHelpCallback: shows a help topic
    QVE_REQUEST_SPELL_OPTIONS = 31000,
    QVE_REQUEST_QUICK_HELP = 34000,
    QVE_REQUEST_ABOUT = 34001,
    QVE_REQUEST_TIDY_QUESTION = 34003,
    QVE_REQUEST_FLAG_HELP = 35000,
    QVE_REQUEST_OPEN_ADDRESS = 35001,
    QVE_REQUEST_HELP_TOPIC = 35002,

    // lookups on a result
    QVE_RES_ABSOLUTE_URL = 42001,
    QVE_RES_ARRAY_NUMBER = 45000,
};

// PMQHTMLConfiguration commands.
enum QVEConfigCommand {
    QVE_CONFIG_SAVE_AS = 0x10,
    QVE_CONFIG_SAVE = 0x20,
    QVE_CONFIG_CLEAN = 0x40,
    QVE_CONFIG_LOAD_FILE = 0x80,
    QVE_CONFIG_APPLY = 0x1,
    QVE_CONFIG_EXIT = 0x100,
    QVE_CONFIG_EXPORT_PROGRAMS = 0x8000,
    QVE_CONFIG_IMPORT_PROGRAMS = 0x10000,
    QVE_CONFIG_RESET = 0x40004,
    QVE_CONFIG_RELOAD_MESSAGE_IDS = 0x100000,
    QVE_CONFIG_RELOAD_TIDY_PROFILES = 0x200000,
};

// PMQFreeHandle with h = 0 and this flag frees everything and joins the engine's threads.
#define QVE_FREE_ALL 1

#ifdef __cplusplus
}
#endif
