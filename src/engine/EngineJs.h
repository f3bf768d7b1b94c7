// A page's scripts as one request to the JavaScript checker.  The request is
// sent before the page's other checks run, so that the checker parses while
// they do; answers are then read in the order the scripts were added.  The
// threads share a few checker processes, their requests in flight side by
// side.  Failures keep the one-script-at-a-time rules: a checker that dies or
// hangs fails the script it was on, the scripts after it go to a new one, and
// other pages' requests it had not begun are sent again.  A script checked
// before, the same way, is answered from the checker's earlier answer.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

class NodeProcess;
struct JsRequest;

class JsBatch {
public:
    JsBatch();
    ~JsBatch();
    JsBatch(const JsBatch &) = delete;
    JsBatch &operator=(const JsBatch &) = delete;

    // `as` as for jsCheck; only before send().
    void add(u16 code, const char *as);
    // Linters (kLintJsHint, kLintJsLint) for the scripts added, not handlers;
    // only before send().
    void setLinters(int linters) { linters_ = linters; }
    // Starts checking every script added.
    void send();
    // The answer for script `i`, asked for in increasing order (scripts not
    // asked for are passed over).
    JsStatus answer(size_t i, std::vector<JsError> &errors);
    const u16 &code(size_t i) const { return items_[i].code; }
    size_t size() const { return items_.size(); }

private:
    struct Item {
        u16 code;
        const char *as = "script";
        bool blank = false; // nothing but white space: no error to look for
        int lint = 0;       // the linters that run on it, their packages found
        size_t hash = 0;    // of its text, checked as it is
        bool known = false; // answered by an earlier check, in `errors`
        std::vector<JsError> errors;
    };
    JsStatus begin(size_t from);
    void release();

    std::vector<Item> items_;
    int linters_ = 0;
    QString lintFiles_[2]; // JSHint's and JSLint's, empty where missing
    std::shared_ptr<NodeProcess> process_;
    std::shared_ptr<JsRequest> request_;  // in flight on process_, null while none is
    size_t untaken_ = 0;                  // its answers not read yet
    bool sent_ = false;                   // send() was called
    bool needBegin_ = false;              // the scripts still to answer have no request in flight
    JsStatus firstStatus_ = JsStatus::Ok; // a request send() could not make
};

// jsMessages for an answer already read.
void jsAnswerMessages(JsStatus s, const std::vector<JsError> &errors, const u16 &code, int64_t line, int64_t column,
                      std::vector<Message> &out, JsStatus &status);

} // namespace qve
