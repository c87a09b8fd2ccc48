#pragma once

#include "ui/settings/FilePicker.h"

#include <deque>

namespace quillmark::test {

// Answers the file dialogs from a script: each call takes the next queued answer (cancelled when none is
// left) and remembers what it was asked.
class FakeFilePicker final : public FilePicker {
public:
    struct Request {
        QString title;
        QStringList filters;
        QString defaultName;
    };

    std::deque<QStringList> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::vector<Request> requests;

    QStringList openFiles(const QString& title, const QStringList& filters) override {
        requests.push_back({title, filters, {}});
        if (openAnswers.empty())
            return {};
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }

    std::optional<QString> saveFile(const QString& title, const QString& defaultName, const QString& filter) override {
        requests.push_back({title, {filter}, defaultName});
        if (saveAnswers.empty())
            return std::nullopt;
        std::optional<QString> answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
};

} // namespace quillmark::test
