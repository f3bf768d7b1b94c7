#pragma once
// A box answerer installed for one scope: the previous presenter comes back
// when it ends, also when an assertion leaves a test early.
#include <memory>

#include "app/dialogs/KyMessageService.h"

class ScopedAnswers {
public:
    explicit ScopedAnswers(std::shared_ptr<KyScriptedAnswers> a = std::make_shared<KyScriptedAnswers>())
        : answers(std::move(a)), m_previous(KyMessageService::setPresenter(answers))
    {}
    ~ScopedAnswers() { KyMessageService::setPresenter(m_previous); }
    ScopedAnswers(const ScopedAnswers &) = delete;
    ScopedAnswers &operator=(const ScopedAnswers &) = delete;

    // Replaces the answerer; the presenter restored at the end stays the first one's predecessor.
    void replace(std::shared_ptr<KyScriptedAnswers> a)
    {
        answers = std::move(a);
        KyMessageService::setPresenter(answers);
    }

    std::shared_ptr<KyScriptedAnswers> answers;

private:
    std::shared_ptr<KyMessagePresenter> m_previous;
};
