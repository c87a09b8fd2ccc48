#pragma once

#include "library/Snippet.h"
#include "library/SnippetGroup.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmark {

class Clock;
class DatabaseQueue;
class SnippetStore;

enum class ExportFormat { json, csv };

// What the Data tab exports from: the live library, read in one transaction on the calling thread (a worker,
// never the GUI thread). `begin` gets every group and the number of snippets before the first snippet is read;
// `visit` then gets each live snippet, newest updatedAt first. Either stops the read by answering false; the
// result says whether every snippet was handed on. Throws the store's error; a read that cannot start (a missing
// table, a damaged database) throws before `begin`.
class LibraryExportSource {
public:
    virtual ~LibraryExportSource() = default;

    virtual bool read(const std::function<bool(std::vector<SnippetGroup> groups, qsizetype snippetCount)>& begin,
                      const std::function<bool(const Snippet& snippet)>& visit) = 0;
};

// The source over a store of its own on the library's database queue.
class StoreExportSource final : public LibraryExportSource {
public:
    StoreExportSource(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock);
    ~StoreExportSource() override;

    bool read(const std::function<bool(std::vector<SnippetGroup> groups, qsizetype snippetCount)>& begin,
              const std::function<bool(const Snippet& snippet)>& visit) override;

private:
    std::unique_ptr<SnippetStore> store_;
};

struct LibraryExportOutcome {
    qsizetype snippetCount = 0;
    // Set when nothing was written: the text after "Export failed: ".
    std::optional<QString> error;
};

// Reads the library from `source` and writes it to `path` in the format, each snippet encoded as it is read.
// The file is only opened once the library's first read succeeded, and its content replaces an existing file
// in one step at the end, so a failed read touches no file and a failed write leaves an existing file as it was.
// Blocks: run it on a worker.
LibraryExportOutcome writeLibraryExport(LibraryExportSource& source, ExportFormat format, const QString& path,
                                        const Clock& clock);

} // namespace quillmark
