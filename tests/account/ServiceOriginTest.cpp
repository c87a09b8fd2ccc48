#include "account/ServiceOrigin.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(AccountServiceOrigin, TokensGoOnlyToHttpsOrToThisMachine) {
    struct Row {
        const char* configured;
        const char* origin;
    };
    const Row rows[] = {
        {"https://example.org", "https://example.org"},
        {"https://example.org:8443", "https://example.org:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost", "http://localhost"},
        {"http://example.org", ""},
        {"http://127.0.0.1.example.org", ""},
        {"https://example.org/path", ""},
        {"https://user@example.org", ""},
        {"ftp://example.org", ""},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(accountServiceOrigin(QString::fromLatin1(row.configured)), QString::fromLatin1(row.origin))
            << row.configured;
}

} // namespace
} // namespace quillmark
