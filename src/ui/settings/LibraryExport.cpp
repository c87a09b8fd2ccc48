#include "ui/settings/LibraryExport.h"

#include "library/SnippetStore.h"
#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "support/BackgroundJobs.h"

#include <QFile>
#include <QSaveFile>

#include <exception>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace quillmark {

namespace {

// Passes every write on to the file and, every few megabytes, asks the system to start putting what has been
// written so far on disk: the file's commit, which syncs it, then waits for the last stretch only, not for a
// whole library of images at once.
class WritebackDevice final : public QIODevice {
public:
    explicit WritebackDevice(QSaveFile& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override {
        const qint64 written = file_.write(data, size);
        if (written <= 0)
            return written;
        unstarted_ += written;
        if (unstarted_ >= stretch && file_.flush()) {
            // Only a hint: where it is refused, the commit's sync writes everything as before.
            ::sync_file_range(file_.handle(), started_, unstarted_, SYNC_FILE_RANGE_WRITE);
            started_ += unstarted_;
            unstarted_ = 0;
        }
        return written;
    }

private:
    static constexpr qint64 stretch = 16 << 20;
    QSaveFile& file_;
    qint64 started_ = 0;
    qint64 unstarted_ = 0;
};

// One export's file, encoder and outcome, filled as the source reads.
class ExportRun {
public:
    ExportRun(ExportFormat format, const QString& path, const Clock& clock)
        : format_(format), path_(path), clock_(clock) {}

    bool begin(std::vector<SnippetGroup> groups, qsizetype snippetCount) {
        outcome_.snippetCount = snippetCount;
        if (!file_.open(QIODevice::WriteOnly))
            return false;
        device_ = std::make_unique<WritebackDevice>(file_);
        if (format_ == ExportFormat::json) {
            json_ = std::make_unique<LibraryJSONWriter>(*device_, clock_);
            return json_->writeGroups(groups);
        }
        csv_ = std::make_unique<LibraryCSVWriter>(*device_, groups);
        return true;
    }

    bool visit(const Snippet& snippet) { return json_ ? json_->writeSnippet(snippet) : csv_->writeSnippet(snippet); }

    // After the source's read: commits what was written, or drops it and says why.
    LibraryExportOutcome finish(bool complete) {
        if (complete && (json_ ? json_->finish() : csv_->finish())) {
            // The file this one replaces is kept open across the replacement and let go on a thread of its own:
            // handing a large file's pages and blocks back to the system takes up to a tenth of a second, and
            // nobody needs to wait for it. (Non-blocking: opening a named pipe must not wait for a writer.)
            const int replaced = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            const bool committed = file_.commit();
            if (replaced >= 0)
                BackgroundJobs::start([replaced] { ::close(replaced); });
            if (committed)
                return outcome_;
        }
        if (file_.isOpen())
            file_.cancelWriting();
        outcome_.error = file_.errorString();
        return outcome_;
    }

    LibraryExportOutcome fail(const QString& error) {
        if (file_.isOpen())
            file_.cancelWriting();
        outcome_.error = error;
        return outcome_;
    }

private:
    ExportFormat format_;
    QString path_;
    const Clock& clock_;
    QSaveFile file_{path_};
    std::unique_ptr<WritebackDevice> device_;
    std::unique_ptr<LibraryJSONWriter> json_;
    std::unique_ptr<LibraryCSVWriter> csv_;
    LibraryExportOutcome outcome_;
};

} // namespace

StoreExportSource::StoreExportSource(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock)
    : store_(std::make_unique<SnippetStore>(std::move(queue), std::move(clock))) {}

StoreExportSource::~StoreExportSource() = default;

bool StoreExportSource::read(const std::function<bool(std::vector<SnippetGroup> groups, qsizetype snippetCount)>& begin,
                             const std::function<bool(const Snippet& snippet)>& visit) {
    return store_->visitLibrary(begin, visit);
}

LibraryExportOutcome writeLibraryExport(LibraryExportSource& source, ExportFormat format, const QString& path,
                                        const Clock& clock) {
    ExportRun run(format, path, clock);
    bool complete = false;
    try {
        complete = source.read([&](std::vector<SnippetGroup> groups,
                                   qsizetype snippetCount) { return run.begin(std::move(groups), snippetCount); },
                               [&](const Snippet& snippet) { return run.visit(snippet); });
    } catch (const std::bad_alloc&) {
        return run.fail(QStringLiteral("Not enough memory to encode the library."));
    } catch (const std::exception& error) {
        return run.fail(QString::fromUtf8(error.what()));
    }
    return run.finish(complete);
}

} // namespace quillmark
