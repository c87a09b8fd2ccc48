#include "library/Snippet.h"
#include "support/Text.h"

int main() {
    quillmark::Snippet snippet;
    snippet.abbreviation = QStringLiteral("sig");
    return quillmark::text::graphemeCount(snippet.abbreviation) == 3 ? 0 : 1;
}
